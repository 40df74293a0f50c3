#pragma once
// One scene at a time, kept across the benchmarks that ask for the same key
// so that they draw on the same context. The last one stays until the
// process ends and is never torn down: at exit the GL library (and the
// compiler it draws with) tears its own state down in an order of its own,
// and a context released after that calls into freed state.
#include <memory>

namespace zbench {

template <class Scene, class Key, class Make>
Scene& ZKeptScene(const Key& key, Make make) {
    static auto& scene = *new std::unique_ptr<Scene>;
    static Key kept{};
    if (!scene || !(kept == key)) {
        scene.reset();
        scene = make();
        kept = key;
    }
    return *scene;
}

}  // namespace zbench
