/*
 * Forwards both forms to KSString, so the replacement rule for ill-formed bytes lives in one
 * place.
 */
#include "io/export/TRExportText.h"

#include "foundation/text/KSStringEncoding.h"

std::string TRExportTextWithInvalidUTF8Replaced(std::string_view text) {
    return KSString::stringByReplacingInvalidUTF8(text);
}

void TRExportTextAppendReplacingInvalidUTF8(std::string& out, std::string_view text) {
    KSString::appendReplacingInvalidUTF8(out, text);
}
