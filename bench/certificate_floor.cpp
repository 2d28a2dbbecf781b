// kt42r-bench-certificate-floor: what libharu itself costs for a document
// of N pages: N empty A4 pages, compressed as the certificates are, saved
// to a file. The certificate benchmark compares kt42r-report against it.
//
//   kt42r-bench-certificate-floor PAGES OUT.pdf
#include <hpdf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt42r-bench-certificate-floor PAGES OUT.pdf\n");
        return 2;
    }
    const long pages = std::atol(argv[1]);
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    if (!pdf)
        return 1;
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    // A page tree of nodes of 200 pages: libharu refuses an array of more
    // than 32 767 entries, so one list of every page stops a long set.
    HPDF_SetPagesConfiguration(pdf, 200);
    for (long i = 0; i < pages; ++i)
        HPDF_Page_SetSize(HPDF_AddPage(pdf), HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    const HPDF_STATUS saved = HPDF_SaveToFile(pdf, argv[2]);
    HPDF_Free(pdf);
    return saved == HPDF_OK ? 0 : 1;
}
