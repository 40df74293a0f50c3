// varnel-paramrecord: prints, for every entity class the build makes, the
// answers of every parameter id it knows (see ParamRecorder.h). Its output is
// the fixture tests/data/entity_params.txt; run it again only on purpose,
// when a class gains or changes parameters:
//   varnel-paramrecord > tests/data/entity_params.txt
#include "scene/entity/Entity.h"
#include "scene/stream/EntityFactory.h"
#include "tools/paramrecord/ParamRecorder.h"

#include <cstdio>

int main() {
    CZEntityFactory factory;
    ZRegisterEveryEntityClass(factory);
    for (int32_t classId : factory.GetClassIds()) {
        CZEntity* e = ZMakeEntityOfClass(factory, classId);
        if (!e) continue;
        std::printf("%s\n", ZRecordClassLine(classId, *e).c_str());
        const std::vector<int32_t> ids = ZFindKnownParamIds(*e);
        CZEntityFactory::DeleteEntity(e);
        for (int32_t id : ids) std::printf("  %s\n", ZRecordParamLine(factory, classId, id).c_str());
        std::fflush(stdout);
    }
    return 0;
}
