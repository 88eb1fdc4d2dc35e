// Names in any script written in ASCII, for the package name made from a
// world's name: ICU's transliterators, the way other tools (slug makers,
// file name cleaners) do it.

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>

#include "shipping/package.hpp"

namespace tarnwick::authoring {

std::string ascii_transliteration(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // Every script to Latin letters ("Москва" gives "Moskva", Han characters
    // their pinyin), then Latin letters to ASCII ("é" gives "e", "ß" "ss").
    const std::unique_ptr<icu::Transliterator> to_ascii(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !to_ascii) {
        return text;  // the ASCII letters alone are kept then
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    to_ascii->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace tarnwick::authoring
