// The codec table of a batch that leaves EXIF (and with it any location) out of every output:
// each decoded image loses its EXIF record before an encoder sees it. The colour profile stays.
#pragma once

#include "product/logic/conversion/convert_ops.h"

namespace pelloran {

Codec withoutExif(Codec codec);

}  // namespace pelloran
