/*
 * Maps a path's extension to a MIME type. The source data is grouped by type, which suits editing,
 * and is turned round on first use into a hash table keyed by extension, which suits lookup.
 * KSMIMETypeOfPath lowers the extension before looking it up, so the table's keys have to be lower
 * case. Paths without an extension are found under the empty key, and unknown extensions fall back
 * to the default type.
 */
#include "foundation/text/KSMIMEType.h"

#include <initializer_list>
#include <unordered_map>

#include "foundation/text/KSStringCore.h"

namespace {

// One row of the source data: a type and the extensions that lead to it. Rows are read only while
// the hash table is being built, so their number and order do not affect the cost of a lookup.
struct MIMETypeExtensions {
    const char* type;
    // An initializer_list only refers to its elements. The arrays behind these lists last as long
    // as the static table they initialize; a row filled from a temporary list and kept longer
    // would dangle.
    std::initializer_list<const char*> extensions;
};

// Every known type with its lower-case extensions; "" is a path without one.
const MIMETypeExtensions kMIMETypes[] = {
    {"application/envoy", {"evy"}},
    {"application/fractals", {"fif"}},
    {"application/futuresplash", {"spl"}},
    {"application/hta", {"hta"}},
    {"application/internet-property-stream", {"acx"}},
    {"application/mac-binhex40", {"hqx"}},
    {"application/msword", {"doc", "dot"}},
    {"application/octet-stream", {"", "bin", "class", "dms", "exe", "lha", "lzh"}},
    {"application/oda", {"oda"}},
    {"application/olescript", {"axs"}},
    {"application/pdf", {"pdf"}},
    {"application/pics-rules", {"prf"}},
    {"application/pkcs10", {"p10"}},
    {"application/pkix-crl", {"crl"}},
    {"application/postscript", {"ai", "eps", "ps"}},
    {"application/rtf", {"rtf"}},
    {"application/set-payment-initiation", {"setpay"}},
    {"application/set-registration-initiation", {"setreg"}},
    {"application/vnd.google-earth.kml+xml", {"kml"}},
    {"application/vnd.google-earth.kmz", {"kmz"}},
    {"application/vnd.ms-excel", {"xla", "xlc", "xlm", "xls", "xlt", "xlw"}},
    {"application/vnd.ms-pkicertstore", {"sst"}},
    {"application/vnd.ms-pkiseccat", {"cat"}},
    {"application/vnd.ms-pkistl", {"stl"}},
    {"application/vnd.ms-powerpoint", {"pot", "pps", "ppt"}},
    {"application/vnd.ms-project", {"mpp"}},
    {"application/vnd.ms-works", {"wcm", "wdb", "wks", "wps"}},
    {"application/winhlp", {"hlp"}},
    {"application/x-bcpio", {"bcpio"}},
    {"application/x-cdf", {"cdf"}},
    {"application/x-compress", {"z"}},
    {"application/x-compressed", {"tgz"}},
    {"application/x-cpio", {"cpio"}},
    {"application/x-csh", {"csh"}},
    {"application/x-director", {"dcr", "dir", "dxr"}},
    {"application/x-dvi", {"dvi"}},
    {"application/x-gtar", {"gtar"}},
    {"application/x-gzip", {"gz"}},
    {"application/x-hdf", {"hdf"}},
    {"application/x-internet-signup", {"ins", "isp"}},
    {"application/x-iphone", {"iii"}},
    {"application/x-javascript", {"js"}},
    {"application/x-latex", {"latex"}},
    {"application/x-msaccess", {"mdb"}},
    {"application/x-mscardfile", {"crd"}},
    {"application/x-msclip", {"clp"}},
    {"application/x-msdownload", {"dll"}},
    {"application/x-msmediaview", {"m13", "m14", "mvb"}},
    {"application/x-msmetafile", {"wmf"}},
    {"application/x-msmoney", {"mny"}},
    {"application/x-mspublisher", {"pub"}},
    {"application/x-msschedule", {"scd"}},
    {"application/x-msterminal", {"trm"}},
    {"application/x-mswrite", {"wri"}},
    {"application/x-perfmon", {"pma", "pmc", "pml", "pmr", "pmw"}},
    {"application/x-pkcs12", {"p12", "pfx"}},
    {"application/x-pkcs7-certificates", {"p7b", "spc"}},
    {"application/x-pkcs7-certreqresp", {"p7r"}},
    {"application/x-pkcs7-mime", {"p7c", "p7m"}},
    {"application/x-pkcs7-signature", {"p7s"}},
    {"application/x-sh", {"sh"}},
    {"application/x-shar", {"shar"}},
    {"application/x-shockwave-flash", {"swf"}},
    {"application/x-stuffit", {"sit"}},
    {"application/x-sv4cpio", {"sv4cpio"}},
    {"application/x-sv4crc", {"sv4crc"}},
    {"application/x-tar", {"tar"}},
    {"application/x-tcl", {"tcl"}},
    {"application/x-tex", {"tex"}},
    {"application/x-texinfo", {"texi", "texinfo"}},
    {"application/x-troff", {"roff", "t", "tr"}},
    {"application/x-troff-man", {"man"}},
    {"application/x-troff-me", {"me"}},
    {"application/x-troff-ms", {"ms"}},
    {"application/x-ustar", {"ustar"}},
    {"application/x-wais-source", {"src"}},
    {"application/x-x509-ca-cert", {"cer", "crt", "der"}},
    {"application/ynd.ms-pkipko", {"pko"}},
    {"application/zip", {"zip"}},
    {"audio/basic", {"au", "snd"}},
    {"audio/mid", {"mid", "rmi"}},
    {"audio/mpeg", {"mp3"}},
    {"audio/x-aiff", {"aif", "aifc", "aiff"}},
    {"audio/x-mpegurl", {"m3u"}},
    {"audio/x-pn-realaudio", {"ra", "ram"}},
    {"audio/x-wav", {"wav"}},
    {"image/bmp", {"bmp"}},
    {"image/cis-cod", {"cod"}},
    {"image/gif", {"gif"}},
    {"image/heic", {"heic"}},
    {"image/heif", {"heif"}},
    {"image/ief", {"ief"}},
    {"image/jpeg", {"jpe", "jpeg", "jpg"}},
    {"image/pipeg", {"jfif"}},
    {"image/png", {"png"}},
    {"image/svg+xml", {"svg"}},
    {"image/tiff", {"tif", "tiff"}},
    {"image/x-cmu-raster", {"ras"}},
    {"image/x-cmx", {"cmx"}},
    {"image/x-icon", {"ico"}},
    {"image/x-portable-anymap", {"pnm"}},
    {"image/x-portable-bitmap", {"pbm"}},
    {"image/x-portable-graymap", {"pgm"}},
    {"image/x-portable-pixmap", {"ppm"}},
    {"image/x-rgb", {"rgb"}},
    {"image/x-xbitmap", {"xbm"}},
    {"image/x-xpixmap", {"xpm"}},
    {"image/x-xwindowdump", {"xwd"}},
    {"message/rfc822", {"mht", "mhtml", "nws"}},
    {"text/css", {"css"}},
    {"text/csv", {"csv"}},
    {"text/h323", {"323"}},
    {"text/html", {"htm", "html", "stm"}},
    {"text/iuls", {"uls"}},
    {"text/plain", {"bas", "c", "h", "properties", "txt"}},
    {"text/richtext", {"rtx"}},
    {"text/scriptlet", {"sct"}},
    {"text/tab-separated-values", {"tsv"}},
    {"text/webviewhtml", {"htt"}},
    {"text/x-c", {"cpp"}},
    {"text/x-component", {"htc"}},
    {"text/x-setext", {"etx"}},
    {"text/x-vcard", {"vcf"}},
    {"video/mpeg", {"mp2", "mpa", "mpe", "mpeg", "mpg", "mpv2"}},
    {"video/quicktime", {"mov", "qt"}},
    {"video/x-la-asf", {"lsf", "lsx"}},
    {"video/x-ms-asf", {"asf", "asr", "asx"}},
    {"video/x-msvideo", {"avi"}},
    {"video/x-sgi-movie", {"movie"}},
    {"x-world/x-vrml", {"flr", "vrml", "wrl", "wrz", "xaf", "xof"}},
};

// Turns the rows into one entry per extension: the application/msword row yields doc and dot, both
// mapped to that type. Keys and values are copied into strings, so the finished table no longer
// depends on the rows.
const std::unordered_map<std::string, std::string>& mimeTable() {
    // Built once, thread-safely, on first use; read-only afterwards.
    static const auto* table = [] {
        auto* t = new std::unordered_map<std::string, std::string>();
        // emplace leaves an existing key alone, so if two rows listed the same extension, the
        // earlier row would win. Row order matters in that case only.
        for (const auto& entry : kMIMETypes)
            for (const char* extension : entry.extensions)
                t->emplace(extension, entry.type);
        // The table is not freed, so lookups keep working while static objects are being destroyed
        // at exit.
        return t;
    }();
    return *table;
}

} // namespace

// The header's extern declaration gives this constant external linkage; without it, a const at
// namespace scope would be private to this source. The text equals the type of the row holding the
// empty extension, so paths with no extension and paths with an unknown one get the same answer.
// Change both together.
const char* const KSMIMETypeDefault = "application/octet-stream";

std::string KSMIMETypeOfPath(std::string_view path) {
    // Lowering makes Photo.JPG look up jpg and give image/jpeg. Only the last extension counts:
    // archive.tar.gz looks up gz and gives application/x-gzip, not the type listed for tar.
    std::string extension = KSString::lowercaseString(KSString::pathExtension(path));
    auto it = mimeTable().find(extension);
    // Both calls return the same static table, which is what makes comparing the iterator with
    // end() valid. A miss is an ordinary result here, not an error, so the caller gets a usable
    // type but cannot tell an unknown extension from one listed as application/octet-stream.
    return it == mimeTable().end() ? std::string(KSMIMETypeDefault) : it->second;
}

uint64_t KSMIMETypeTableCount() {
    // Counts distinct keys, not rows, and includes the empty one: the application/octet-stream row
    // alone accounts for seven. Calling this builds the table if nothing has yet.
    return mimeTable().size();
}
