/*
 * Wraps a piece of PostScript in a complete one-page document, using the source tree's prologues,
 * so that it can be rendered without a DVI file.
 */
#include "support/drawing_page.hpp"

#include "support/capture.hpp"

namespace quorv::test {

std::string drawing_document(const std::string& body, int dpi) {
    // The special operators are defined after both prologues are read, so these definitions take
    // effect. Within @setspecial, 72 units span Resolution pixels and y points up.
    const std::string dir = std::string(QUORV_SOURCE_DIR) + "/prologues/";
    const std::string res = std::to_string(dpi);
    // The media is fixed to letter, the page size the start parameters say.
    return "%!PS-Adobe-2.0\n<< /PageSize [612 792] >> setpagedevice\n" + read_file(dir + "tex.pro") + read_file(dir + "special.pro") +
           "TeXDict begin\n"
           "/@beginspecial {/@FrameSave save def currentpoint /@fy exch def /@fx exch def} def\n"
           "/@setspecial {@fx @fy translate Resolution 72 div VResolution 72 div neg scale} def\n"
           "/@endspecial {@FrameSave restore} def\nend\n"
           "TeXDict begin 40258437 52099154 1000 " + res + " " + res + " (x.dvi) @start end\n"
           "TeXDict begin 1 0 bop\n" + body + "\neop end\n";
}

}  // namespace quorv::test
