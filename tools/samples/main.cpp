// varnel-samples: builds the project's sample scenes in code and saves them
// with the browser stream writer into a folder.
//   varnel-samples <folder>            every sample
//   varnel-samples <folder> cube.ivx   the named samples
#include "tools/samples/SampleScenes.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: varnel-samples <folder> [sample.ivx ...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::string> names(argv + 2, argv + argc);
    if (names.empty()) names = zsamples::ZSampleFileNames();
    int status = 0;
    for (const std::string& name : names) {
        const int32_t result = zsamples::ZWriteSample(name, folder);
        if (result != 7) {
            std::fprintf(stderr, "varnel-samples: %s could not be written (%d)\n", name.c_str(),
                         static_cast<int>(result));
            status = 1;
        } else {
            std::printf("%s/%s\n", folder.c_str(), name.c_str());
        }
    }
    return status;
}
