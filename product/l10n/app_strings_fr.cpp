// French.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsFr() {
    static const AppStrings strings{
        .filesHeader = u"Images"_s,
        .addFiles = u"Ajouter des images…"_s,
        .clearList = u"Vider la liste"_s,
        .emptyFiles = u"Ajoutez des images à convertir"_s,
        .modeToWebp = u"Convertir en WebP"_s,
        .modeToWebpSub = u"WebP sans perte — fidèle au pixel près, aucune perte de qualité"_s,
        .modeFromWebp = u"Convertir depuis WebP"_s,
        .modeFromWebpSub = u"Les fichiers WebP deviennent des PNG ou des JPG que tout programme sait ouvrir"_s,
        .outputFormat = u"Format de sortie"_s,
        .formatPng = u"PNG (sans perte)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"Qualité JPG"_s,
        .infoText =
            u"Les conversions se font entièrement sur ce PC — rien n’est envoyé en ligne. Les données EXIF, localisation comprise, et les profils de couleur sont repris en WebP et JPG ; le PNG conserve le profil de couleur."_s,
        .convertButton = [](int n) -> QString {
            return u"Convertir "_s + num(n) + (n <= 1 ? u" image"_s : u" images"_s);
        },
        .idleTitle = u"Convertir des images vers et depuis WebP"_s,
        .idleSubtitle =
            u"JPEG, PNG, BMP, GIF et WebP sont pris en charge. Vers WebP, sans perte ; depuis WebP, vous obtenez un PNG fidèle au pixel près ou choisissez une qualité JPG."_s,
        .imagesLine = [](int n) -> QString { return num(n) + (n <= 1 ? u" image"_s : u" images"_s); },
        .statusFailed = u"échec"_s,
        .errMissing = u"Fichier introuvable"_s,
        .unsupportedNote = u"Image non prise en charge — ignorée"_s,
        .doneNote = [](int n) -> QString {
            return num(n) + (n <= 1 ? u" image convertie"_s : u" images converties"_s);
        },
        .failedNote = [](int n) -> QString {
            return u"Impossible de convertir "_s + num(n) + u" image"_s + (n > 1 ? u"s"_s : QString());
        },
        .infoTextNoExif =
            u"Les conversions se font entièrement sur ce PC — rien n’est envoyé en ligne. Les données EXIF et de localisation ne sont pas reprises dans les nouveaux fichiers ; le profil de couleur est conservé."_s,
        .stripMetadata = u"Supprimer les données EXIF et de localisation"_s,
        .includeSubfolders = u"Inclure les sous-dossiers"_s,
        .allImages = u"Toutes les images"_s,
        .allFiles = u"Tous les fichiers"_s,
        .removeFromList = u"Retirer de la liste"_s,
        .showInFolder = u"Afficher dans le dossier"_s,
        .dropHint = u"Vous pouvez aussi déposer des fichiers et des dossiers ici."_s,
        .converting = u"Conversion…"_s,
        .progressLine = [](int d, int t) -> QString {
            return num(d) + u" sur "_s + num(t) + (t <= 1 ? u" image"_s : u" images"_s);
        },
        .cancelButton = u"Annuler"_s,
        .stopping = u"Arrêt…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Arrêté : "_s + num(c) + (c <= 1 ? u" image convertie sur "_s : u" images converties sur "_s) +
                   num(t);
        },
        .quitQuestion = u"Arrêter la conversion et quitter ?"_s,
        .quitDetail = u"Les images déjà converties sont conservées ; les autres restent telles quelles."_s,
        .stopAndQuit = u"Arrêter et quitter"_s,
        .keepConverting = u"Continuer la conversion"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Trop grande pour "_s + f + u" — au maximum "_s + num(s) + u" × "_s + num(s) +
                   (s <= 1 ? u" pixel"_s : u" pixels"_s);
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"Trop grande — plus de "_s + num(n) + (n <= 1 ? u" pixel"_s : u" pixels"_s);
        },
        .errDamaged = u"Fichier endommagé ou incomplet"_s,
        .errNoPermission = u"Impossible d’écrire dans ce dossier"_s,
        .errDiskFull = u"Le disque est plein"_s,
        .errNameTooLong = u"Le nom du nouveau fichier serait trop long"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Ignorée — le "_s + f + u" serait plus lourd ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Arrêtée — non convertie"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString { return a + u" économisés ("_s + c + u")"_s; },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Augmentation de "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Ignorer les fichiers qui deviendraient plus lourds"_s,
        .skipLargerHint = u"Les photos JPEG grossissent souvent en WebP sans perte."_s,
        .keepDates = u"Conserver les dates d’origine des fichiers"_s,
    };
    return strings;
}

}  // namespace pelloran
