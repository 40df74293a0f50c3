#!/usr/bin/env python3
"""The layer check reports every way of climbing the ladder, and passes the
repository itself.

A small tree is written to a temporary folder: product files that climb once
each (an include spelled from the root, relative to the file's folder with
"..", relative within a folder that only the file's own folder resolves, in
angle brackets, a product file including tests/ or tools/, a forward
declaration of a class a higher layer defines, a climb from a header or
fragment of another extension, an include through a macro naming a higher
header or naming no header the check can follow, a layer of the fan above
render reaching its side neighbour) beside files that include and declare
only what they may.
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "check-layers")

TREE = {
    # Headers the others reach for.
    "foundation/Base.h": "#pragma once\nclass CZBase {};\n",
    "scene/entity/Entity.h": '#pragma once\n#include "foundation/Base.h"\nclass CZEntity : public CZBase {\n};\n',
    "geometry/Mesh.h": "#pragma once\nclass CZMesh\n    : public CZEntity {\n};\n",
    "geometry/detail/Local.h": "#pragma once\nstruct ZLocal { int x; };\n",
    "render/Port.h": "#pragma once\nclass CZPort final {};\n",
    "host/Instance.h": "#pragma once\nclass CZInstance {};\n",
    "framework/Hub.h": "#pragma once\nclass CZHub {};\n",
    "animation/drivers/Driver.h": "#pragma once\nclass CZDriver {};\n",
    "behaviours/sensors/Sensor.h": "#pragma once\nclass CZSensor {};\n",
    "interaction/Mover.h": "#pragma once\nclass CZMover {};\n",
    "tests/scene/Support.h": "#pragma once\n",
    "tools/Helper.h": "#pragma once\n",
    # Climbing, once per file (the line that climbs is marked).
    "scene/FromRoot.h": '#pragma once\n#include "geometry/Mesh.h"  // climbs\n',
    "scene/Relative.cpp": '#include "scene/entity/Entity.h"\n#include "../render/Port.h"  // climbs\n',
    "scene/deep/Nested.cpp": '#include "../../geometry/detail/Local.h"  // climbs\n',
    "geometry/detail/Sibling.h": '#pragma once\n#include "Local.h"\n#include "../../host/Instance.h"  // climbs\n',
    "scene/Angle.cpp": "#include <vector>\n#include <host/Instance.h>  // climbs\n",
    "foundation/UsesTests.cpp": '#include "tests/scene/Support.h"  // climbs\n',
    "scene/UsesTools.cpp": "#include <tools/Helper.h>  // climbs\n",
    "scene/Declares.h": "#pragma once\nclass CZEntity;\n  class CZPort;  // climbs\n",
    "scene/Fragment.inc": '#include "render/Port.h"  // climbs\n',
    "scene/Other.hh": "#pragma once\n#include <host/Instance.h>  // climbs\n",
    "scene/Macro.cpp": '#define PORT_HEADER "render/Port.h"\n#include "scene/entity/Entity.h"\n#include PORT_HEADER  // climbs\n',
    "scene/MacroChain.cpp": "#define CHAINED PORT_HEADER\n# include CHAINED  // climbs\n",
    "scene/MacroUnknown.cpp": "#include HEADER_OF(Port)  // climbs\n",
    # Above render the ladder fans out: the framework, animation and
    # behaviours stand side by side, and the ray tracer on the framework alone.
    "framework/Sensors.cpp": '#include "render/Port.h"\n#include "behaviours/sensors/Sensor.h"  // climbs\n',
    "animation/drivers/Frame.cpp": '#include "framework/Hub.h"  // climbs\n',
    "behaviours/Drive.h": "#pragma once\nclass CZDriver;  // climbs\n",
    "raytrace/Tracer.cpp": '#include "framework/Hub.h"\n#include "interaction/Mover.h"  // climbs\n',
    # Allowed: lower layers, the file's own folder, declarations of own or
    # lower classes, a class named only in a comment, anything from tests/.
    "geometry/Fine.cpp": (
        '#include "geometry/Mesh.h"\n#include "scene/entity/Entity.h"\n#include <cstdint>\n'
        "class CZBase;\nclass CZMesh;\n// class CZPort;\n/* class CZInstance; */\n"
    ),
    "geometry/Fine.ipp": '#include "scene/entity/Entity.h"\n',
    "geometry/MacroFine.cpp": '#define MESH_HEADER <geometry/Mesh.h>\n#include MESH_HEADER\n#include FT_OUTLINE_H\n',
    "interaction/Fan.cpp": (
        '#include "framework/Hub.h"\n#include "animation/drivers/Driver.h"\n#include "behaviours/sensors/Sensor.h"\n'
    ),
    "host/Top.cpp": '#include "render/Port.h"\n#include "geometry/detail/Local.h"\nclass CZPort;\n',
    "tests/scene/AnythingTest.cpp": '#include "host/Instance.h"\nclass CZInstance;\n',
}


def climbing_lines(tree):
    out = set()
    for path, text in tree.items():
        for n, line in enumerate(text.splitlines(), 1):
            if "// climbs" in line:
                out.add(f"{path}:{n}")
    return out


def run(root):
    p = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return p.returncode, [l for l in p.stderr.splitlines() if not l.startswith("check-layers:")]


class CheckLayersTest(unittest.TestCase):
    def test_every_kind_of_climb_is_reported_once_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as root:
            for path, text in TREE.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            code, errors = run(root)
            self.assertEqual(code, 1)
            reported = {":".join(e.split(":")[:2]) for e in errors}
            self.assertEqual(reported, climbing_lines(TREE), "\n".join(errors))
            self.assertEqual(len(errors), len(reported), "each place is reported once")

    def test_a_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            for path, text in TREE.items():
                if "// climbs" in text:
                    continue
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            self.assertEqual(run(root), (0, []))

    def test_the_repository_passes(self):
        code, errors = run(ROOT)
        self.assertEqual(code, 0, "\n".join(errors))


if __name__ == "__main__":
    unittest.main()
