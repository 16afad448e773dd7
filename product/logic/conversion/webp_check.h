// The round-trip check moved to the conversion core.
#pragma once

#include "product/core/webp_check.h"
