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
        .infoText = u"As conversões acontecem inteiramente neste PC — nada é enviado. Os dados EXIF, incluindo a localização, e os perfis de cor são mantidos em WebP e JPG; o PNG mantém o perfil de cor."_s,
        .convertButton = [](int n) -> QString { return n == 1 ? u"Converter 1 imagem"_s : u"Converter "_s + num(n) + u" imagens"_s; },
        .idleTitle = u"Converta imagens para WebP e de WebP"_s,
        .idleSubtitle = u"São suportados JPEG, PNG, BMP, GIF e WebP. Para WebP é sem perdas; de WebP você obtém um PNG idêntico pixel a pixel ou escolhe uma qualidade JPG."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 imagem"_s : num(n) + u" imagens"_s; },
        .statusFailed = u"falhou"_s,
        .errMissing = u"Arquivo não encontrado"_s,
        .unsupportedNote = u"Imagem não suportada — ignorada"_s,
        .doneNote = [](int n) -> QString { return n == 1 ? u"1 imagem convertida"_s : num(n) + u" imagens convertidas"_s; },
        .failedNote = [](int n) -> QString { return n == 1 ? u"Não foi possível converter 1 imagem"_s : u"Não foi possível converter "_s + num(n) + u" imagens"_s; },
        .infoTextNoExif = u"As conversões acontecem inteiramente neste PC — nada é enviado. Os dados EXIF e de localização não vão para os novos arquivos; o perfil de cor é mantido."_s,
        .stripMetadata = u"Remover dados EXIF e de localização"_s,
        .includeSubfolders = u"Incluir subpastas"_s,
        .allImages = u"Todas as imagens"_s,
        .allFiles = u"Todos os arquivos"_s,
        .removeFromList = u"Remover da lista"_s,
        .showInFolder = u"Mostrar na pasta"_s,
        .dropHint = u"Você também pode arrastar arquivos e pastas para cá."_s,
    };
    return strings;
}

}  // namespace pelloran
