// A shared library that stands in for a codec library by its file name and defines none of its
// functions: loading it works, looking up any of them fails.
extern "C" void ruxHollowLibrary() {}
