// Portuguese.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsPt() {
    static const AppStrings strings{
        .filesHeader = u"Imagens"_s,
        .addFiles = u"Adicionar imagens…"_s,
        .clearList = u"Limpar lista"_s,
        .emptyFiles = u"Adicione imagens para converter"_s,
        .modeToWebp = u"Converter para WebP"_s,
        .modeToWebpSub = u"WebP sem perdas — idêntico pixel a pixel, sem perda de qualidade"_s,
        .modeFromWebp = u"Converter de WebP"_s,
        .modeFromWebpSub = u"Arquivos WebP viram PNG ou JPG para que qualquer programa consiga abri-los"_s,
        .outputFormat = u"Formato de saída"_s,
        .formatPng = u"PNG (sem perdas)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"Qualidade JPG"_s,
        .infoText =
            u"As conversões acontecem inteiramente neste PC — nada é enviado. Os dados EXIF, incluindo a localização, e os perfis de cor são mantidos em WebP e JPG; o PNG mantém o perfil de cor."_s,
        .convertButton = [](int n) -> QString {
            return n == 1 ? u"Converter 1 imagem"_s : u"Converter "_s + num(n) + u" imagens"_s;
        },
        .idleTitle = u"Converta imagens para WebP e de WebP"_s,
        .idleSubtitle =
            u"São suportados JPEG, PNG, BMP, GIF e WebP. Para WebP é sem perdas; de WebP você obtém um PNG idêntico pixel a pixel ou escolhe uma qualidade JPG."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 imagem"_s : num(n) + u" imagens"_s; },
        .statusFailed = u"falhou"_s,
        .errMissing = u"Arquivo não encontrado"_s,
        .unsupportedNote = u"Imagem não suportada — ignorada"_s,
        .doneNote = [](int n) -> QString {
            return n == 1 ? u"1 imagem convertida"_s : num(n) + u" imagens convertidas"_s;
        },
        .failedNote = [](int n) -> QString {
            return n == 1 ? u"Não foi possível converter 1 imagem"_s
                          : u"Não foi possível converter "_s + num(n) + u" imagens"_s;
        },
        .infoTextNoExif =
            u"As conversões acontecem inteiramente neste PC — nada é enviado. Os dados EXIF e de localização não vão para os novos arquivos; o perfil de cor é mantido."_s,
        .stripMetadata = u"Remover dados EXIF e de localização"_s,
        .includeSubfolders = u"Incluir subpastas"_s,
        .allImages = u"Todas as imagens"_s,
        .allFiles = u"Todos os arquivos"_s,
        .removeFromList = u"Remover da lista"_s,
        .showInFolder = u"Mostrar na pasta"_s,
        .dropHint = u"Você também pode arrastar arquivos e pastas para cá."_s,
        .converting = u"Convertendo…"_s,
        .progressLine = [](int d, int t) -> QString {
            return num(d) + u" de "_s + num(t) + (t == 1 ? u" imagem"_s : u" imagens"_s);
        },
        .cancelButton = u"Cancelar"_s,
        .stopping = u"Parando…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Interrompido: "_s + num(c) + u" de "_s + num(t) + u" convertidas"_s;
        },
        .quitQuestion = u"Parar a conversão e sair?"_s,
        .quitDetail = u"As imagens já convertidas são mantidas; as demais ficam como estão."_s,
        .stopAndQuit = u"Parar e sair"_s,
        .keepConverting = u"Continuar convertendo"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Grande demais para "_s + f + u" — no máximo "_s + num(s) + u" × "_s + num(s) +
                   (s == 1 ? u" pixel"_s : u" pixels"_s);
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"Grande demais — mais de "_s + num(n) + (n == 1 ? u" pixel"_s : u" pixels"_s);
        },
        .errDamaged = u"Arquivo danificado ou incompleto"_s,
        .errNoPermission = u"Não é possível gravar nesta pasta"_s,
        .errDiskFull = u"O disco está cheio"_s,
        .errNameTooLong = u"O nome do novo arquivo ficaria longo demais"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Ignorado — o "_s + f + u" ficaria maior ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Interrompido — não convertido"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"Economia de "_s + a + u" ("_s + c + u")"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Aumento de "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Ignorar arquivos que ficariam maiores"_s,
        .skipLargerHint = u"Fotos JPEG costumam crescer como WebP sem perdas."_s,
        .keepDates = u"Manter as datas originais dos arquivos"_s,
    };
    return strings;
}

}  // namespace pelloran
