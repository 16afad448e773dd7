// Spanish.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsEs() {
    static const AppStrings strings{
        .filesHeader = u"Imágenes"_s,
        .addFiles = u"Añadir imágenes…"_s,
        .clearList = u"Vaciar lista"_s,
        .emptyFiles = u"Añade imágenes para convertir"_s,
        .modeToWebp = u"Convertir a WebP"_s,
        .modeToWebpSub = u"WebP sin pérdida: idéntico píxel a píxel, sin perder calidad"_s,
        .modeFromWebp = u"Convertir desde WebP"_s,
        .modeFromWebpSub = u"Los archivos WebP pasan a PNG o JPG para que cualquier programa pueda abrirlos"_s,
        .outputFormat = u"Formato de salida"_s,
        .formatPng = u"PNG (sin pérdida)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"Calidad JPG"_s,
        .infoText = u"Las conversiones se realizan por completo en este PC: no se sube nada. Los datos EXIF, incluida la ubicación, y los perfiles de color pasan a WebP y JPG; PNG conserva el perfil de color."_s,
        .convertButton = [](int n) -> QString { return n == 1 ? u"Convertir 1 imagen"_s : u"Convertir "_s + num(n) + u" imágenes"_s; },
        .idleTitle = u"Convierte imágenes a WebP y desde WebP"_s,
        .idleSubtitle = u"Se admiten JPEG, PNG, BMP, GIF y WebP. A WebP, sin pérdida; desde WebP obtienes un PNG idéntico píxel a píxel o eliges una calidad JPG."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 imagen"_s : num(n) + u" imágenes"_s; },
        .statusFailed = u"error"_s,
        .errMissing = u"No se encuentra el archivo"_s,
        .unsupportedNote = u"No es una imagen compatible: se omite"_s,
        .doneNote = [](int n) -> QString { return n == 1 ? u"1 imagen convertida"_s : num(n) + u" imágenes convertidas"_s; },
        .failedNote = [](int n) -> QString { return n == 1 ? u"No se ha podido convertir 1 imagen"_s : u"No se han podido convertir "_s + num(n) + u" imágenes"_s; },
        .infoTextNoExif = u"Las conversiones se realizan por completo en este PC: no se sube nada. Los datos EXIF y de ubicación no pasan a los archivos nuevos; el perfil de color se conserva."_s,
        .stripMetadata = u"Quitar datos EXIF y de ubicación"_s,
        .includeSubfolders = u"Incluir subcarpetas"_s,
        .allImages = u"Todas las imágenes"_s,
        .allFiles = u"Todos los archivos"_s,
        .removeFromList = u"Quitar de la lista"_s,
        .showInFolder = u"Mostrar en la carpeta"_s,
        .dropHint = u"También puedes arrastrar archivos y carpetas aquí."_s,
    };
    return strings;
}

}  // namespace pelloran
