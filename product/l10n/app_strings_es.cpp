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
        .infoText =
            u"Las conversiones se realizan por completo en este PC: no se sube nada. Los datos EXIF, incluida la ubicación, y los perfiles de color pasan a WebP y JPG; PNG conserva el perfil de color."_s,
        .convertButton = [](int n) -> QString {
            return n == 1 ? u"Convertir 1 imagen"_s : u"Convertir "_s + num(n) + u" imágenes"_s;
        },
        .idleTitle = u"Convierte imágenes a WebP y desde WebP"_s,
        .idleSubtitle =
            u"Se admiten JPEG, PNG, BMP, GIF y WebP. A WebP, sin pérdida; desde WebP obtienes un PNG idéntico píxel a píxel o eliges una calidad JPG."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 imagen"_s : num(n) + u" imágenes"_s; },
        .statusFailed = u"error"_s,
        .errMissing = u"No se encuentra el archivo"_s,
        .unsupportedNote = u"No es una imagen compatible: se omite"_s,
        .doneNote = [](int n) -> QString {
            return n == 1 ? u"1 imagen convertida"_s : num(n) + u" imágenes convertidas"_s;
        },
        .failedNote = [](int n) -> QString {
            return n == 1 ? u"No se ha podido convertir 1 imagen"_s
                          : u"No se han podido convertir "_s + num(n) + u" imágenes"_s;
        },
        .infoTextNoExif =
            u"Las conversiones se realizan por completo en este PC: no se sube nada. Los datos EXIF y de ubicación no pasan a los archivos nuevos; el perfil de color se conserva."_s,
        .stripMetadata = u"Quitar datos EXIF y de ubicación"_s,
        .includeSubfolders = u"Incluir subcarpetas"_s,
        .allImages = u"Todas las imágenes"_s,
        .allFiles = u"Todos los archivos"_s,
        .removeFromList = u"Quitar de la lista"_s,
        .showInFolder = u"Mostrar en la carpeta"_s,
        .dropHint = u"También puedes arrastrar archivos y carpetas aquí."_s,
        .converting = u"Convirtiendo…"_s,
        .progressLine = [](int d, int t) -> QString {
            return num(d) + u" de "_s + num(t) + (t == 1 ? u" imagen"_s : u" imágenes"_s);
        },
        .cancelButton = u"Cancelar"_s,
        .stopping = u"Deteniendo…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Detenido: "_s + num(c) + u" de "_s + num(t) + u" convertidas"_s;
        },
        .quitQuestion = u"¿Detener la conversión y salir?"_s,
        .quitDetail = u"Las imágenes ya convertidas se conservan; el resto queda como está."_s,
        .stopAndQuit = u"Detener y salir"_s,
        .keepConverting = u"Seguir convirtiendo"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Demasiado grande para "_s + f + u" — como máximo "_s + num(s) + u" × "_s + num(s) +
                   (s == 1 ? u" píxel"_s : u" píxeles"_s);
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"Demasiado grande — más de "_s + num(n) + (n == 1 ? u" píxel"_s : u" píxeles"_s);
        },
        .errDamaged = u"Archivo dañado o incompleto"_s,
        .errNoPermission = u"No se puede escribir en esta carpeta"_s,
        .errDiskFull = u"El disco está lleno"_s,
        .errNameTooLong = u"El nombre del nuevo archivo sería demasiado largo"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Omitido — el "_s + f + u" sería más grande ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Detenido — sin convertir"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"Ahorro de "_s + a + u" ("_s + c + u")"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Aumento de "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Omitir archivos que aumentarían de tamaño"_s,
        .skipLargerHint = u"Las fotos JPEG suelen crecer como WebP sin pérdida."_s,
        .keepDates = u"Conservar las fechas originales de los archivos"_s,
    };
    return strings;
}

}  // namespace pelloran
