#pragma once
// Folders and programs the tests reach at run time. The build writes their
// values into a small generated source of each test program, so that the
// test sources themselves carry no machine paths and compile to the same
// objects in every checkout (the compiler cache then serves a fresh clone).
namespace ztestpaths {
const char* TestDataDir();  // tests/data of the source tree
const char* GenDataDir();   // fixtures generated at build time
const char* BinaryDir();    // the build folder
const char* SourceDir();    // the root of the source tree
}  // namespace ztestpaths

#define VARNEL_TEST_DATA_DIR (ztestpaths::TestDataDir())
#define VARNEL_GEN_DATA_DIR (ztestpaths::GenDataDir())
#define VARNEL_BINARY_DIR (ztestpaths::BinaryDir())
#define VARNEL_SOURCE_DIR (ztestpaths::SourceDir())
