/*
 * Keeps the shell's texts for each supported language in a table built once, on the first lookup,
 * and answers each lookup with the matching record or the English one. Each record is filled by
 * position, in the field order of OrvaneShellStrings: the dark, system and light switch tooltips,
 * the language tooltip, the about label, the free-use text, the tagline and the feedback label.
 * Every feedback label joins a fixed phrase with the maker's site name, placing the name where the
 * language's word order needs it: after the phrase in most languages, before it in Turkish,
 * Japanese and Korean, and in the middle in Chinese.
 */
#include "frame/app/shell_strings.h"

#include <map>

#include "frame/core/branding.h"

namespace orvane {
namespace {

using namespace Qt::StringLiterals;

// Each brace list fills OrvaneShellStrings by position. Reordering the struct's fields would
// therefore shift every entry silently, and a list shorter than the struct leaves the trailing
// fields empty instead of failing to compile.
std::map<OrvaneLocale, OrvaneShellStrings> buildTable() {
    // The site name is read once, when the table is built, and joined into each feedback label;
    // for English that gives "Feedback on " followed by the name.
    const QString& site = kMakerSiteName;
    // Keys are OrvaneLocale values. Leaving a locale out is not an error: lookups for it get the
    // English record.
    return {
        {OrvaneLocale::en,
         {u"Switch to dark"_s, u"Switch to system"_s, u"Switch to light"_s, u"Interface language"_s, u"About"_s,
          u"This utility is free to use and share."_s, u"utilities for your PC"_s, u"Feedback on "_s + site}},
        {OrvaneLocale::ru,
         {u"Переключить на тёмную тему"_s, u"Переключить на системную тему"_s, u"Переключить на светлую тему"_s,
          u"Язык интерфейса"_s, u"О программе"_s, u"Эта утилита бесплатна: пользуйтесь и делитесь с другими."_s,
          u"утилиты для вашего ПК"_s, u"Обратная связь на "_s + site}},
        {OrvaneLocale::id,
         {u"Beralih ke mode gelap"_s, u"Beralih ke mode sistem"_s, u"Beralih ke mode terang"_s, u"Bahasa antarmuka"_s,
          u"Tentang"_s, u"Utilitas ini gratis untuk digunakan dan dibagikan."_s, u"utilitas untuk PC Anda"_s,
          u"Masukan di "_s + site}},
        {OrvaneLocale::cs,
         {u"Přepnout na tmavý režim"_s, u"Přepnout na systémový režim"_s, u"Přepnout na světlý režim"_s,
          u"Jazyk rozhraní"_s, u"O aplikaci"_s, u"Tento nástroj můžete zdarma používat i sdílet."_s,
          u"nástroje pro váš počítač"_s, u"Zpětná vazba na "_s + site}},
        {OrvaneLocale::de,
         {u"Zum dunklen Design wechseln"_s, u"Zum Systemdesign wechseln"_s, u"Zum hellen Design wechseln"_s,
          u"Sprache der Oberfläche"_s, u"Über"_s,
          u"Dieses Programm ist kostenlos und darf frei weitergegeben werden."_s, u"Hilfsprogramme für Ihren PC"_s,
          u"Feedback auf "_s + site}},
        {OrvaneLocale::es,
         {u"Cambiar al modo oscuro"_s, u"Cambiar al modo del sistema"_s, u"Cambiar al modo claro"_s,
          u"Idioma de la interfaz"_s, u"Acerca de"_s, u"Esta utilidad es gratuita: úsala y compártela libremente."_s,
          u"utilidades para tu PC"_s, u"Comentarios en "_s + site}},
        {OrvaneLocale::fr,
         {u"Passer en mode sombre"_s, u"Suivre le thème du système"_s, u"Passer en mode clair"_s,
          u"Langue de l’interface"_s, u"À propos"_s,
          u"Cet utilitaire est gratuit, à utiliser et à partager librement."_s, u"des utilitaires pour votre PC"_s,
          u"Votre avis sur "_s + site}},
        {OrvaneLocale::it,
         {u"Passa al tema scuro"_s, u"Passa al tema di sistema"_s, u"Passa al tema chiaro"_s,
          u"Lingua dell’interfaccia"_s, u"Informazioni"_s, u"Questa utility è gratuita da usare e condividere."_s,
          u"utility per il tuo PC"_s, u"Feedback su "_s + site}},
        {OrvaneLocale::nl,
         {u"Overschakelen naar donker"_s, u"Overschakelen naar systeem"_s, u"Overschakelen naar licht"_s,
          u"Taal van de interface"_s, u"Over"_s, u"Dit hulpprogramma is gratis te gebruiken en te delen."_s,
          u"hulpprogramma’s voor je pc"_s, u"Feedback op "_s + site}},
        {OrvaneLocale::pl,
         {u"Przełącz na tryb ciemny"_s, u"Przełącz na tryb systemowy"_s, u"Przełącz na tryb jasny"_s,
          u"Język interfejsu"_s, u"O programie"_s, u"To narzędzie jest bezpłatne — możesz go używać i udostępniać."_s,
          u"narzędzia dla Twojego komputera"_s, u"Opinie na "_s + site}},
        {OrvaneLocale::pt,
         {u"Mudar para o modo escuro"_s, u"Mudar para o modo do sistema"_s, u"Mudar para o modo claro"_s,
          u"Idioma da interface"_s, u"Sobre"_s, u"Este utilitário é gratuito para usar e compartilhar."_s,
          u"utilitários para o seu PC"_s, u"Comentários em "_s + site}},
        {OrvaneLocale::sv,
         {u"Byt till mörkt läge"_s, u"Byt till systemläge"_s, u"Byt till ljust läge"_s, u"Gränssnittsspråk"_s, u"Om"_s,
          u"Det här verktyget är gratis att använda och dela."_s, u"verktyg för din dator"_s,
          u"Återkoppling på "_s + site}},
        {OrvaneLocale::tr,
         {u"Koyu temaya geç"_s, u"Sistem temasına geç"_s, u"Açık temaya geç"_s, u"Arayüz dili"_s, u"Hakkında"_s,
          u"Bu araç ücretsizdir; dilediğiniz gibi kullanabilir ve paylaşabilirsiniz."_s,
          u"bilgisayarınız için yardımcı araçlar"_s, site + u" üzerinden geri bildirim"_s}},
        {OrvaneLocale::zh,
         {u"切换到深色模式"_s, u"切换到跟随系统"_s, u"切换到浅色模式"_s, u"界面语言"_s, u"关于"_s,
          u"本工具可免费使用和分享。"_s, u"为你的电脑打造的实用工具"_s, u"在 "_s + site + u" 上反馈"_s}},
        {OrvaneLocale::ja,
         {u"ダークモードに切り替え"_s, u"システム設定に切り替え"_s, u"ライトモードに切り替え"_s, u"表示言語"_s,
          u"このアプリについて"_s, u"このツールは無料で使用・共有できます。"_s, u"PC のためのユーティリティ"_s,
          site + u" でフィードバック"_s}},
        {OrvaneLocale::ko,
         {u"다크 모드로 전환"_s, u"시스템 설정으로 전환"_s, u"라이트 모드로 전환"_s, u"인터페이스 언어"_s, u"정보"_s,
          u"이 유틸리티는 무료로 사용하고 공유할 수 있습니다."_s, u"PC를 위한 유틸리티"_s, site + u"에서 피드백"_s}},
    };
}

}  // namespace

// Returns a reference into the static table, which stays valid until the program exits because
// std::map never moves its elements.
const OrvaneShellStrings& orvaneShellStringsFor(OrvaneLocale locale) {
    // As a function-local static, the table is built on the first call, and C++ runs that
    // initialisation only once, even when several threads make the first call at the same time.
    static const std::map<OrvaneLocale, OrvaneShellStrings> table = buildTable();
    const auto it = table.find(locale);
    // English is always in the table, so at() finds it. For example, a locale value missing from
    // buildTable() yields the English record rather than an exception.
    return it != table.end() ? it->second : table.at(OrvaneLocale::en);
}

}  // namespace orvane
