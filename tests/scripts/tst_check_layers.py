#!/usr/bin/env python3
"""The layer check over small trees of its own: a clean tree passes, and each kind of break
fails with its file, line and rule."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "scripts", "check_layers.py")

THEME = """#pragma once
#include "core/clock.h"
class ThemeBridge : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
};
"""
CARD_STATE = """#pragma once
#include "ui/theme_bridge.h"
class ShareCardState final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
};
"""
BADGE = """#pragma once
class HomeBadgeItem : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(HomeBadge)
};
"""

# Every rule kept: the UI kit and a shared area used from the page areas, an include without a
# folder beside its file, type names of another area only in comments and strings.
CLEAN = {
    "src/CMakeLists.txt": "qt_add_qml_module(client\n  URI Velmorix\n  QML_FILES ${FILES})\n",
    "src/core/clock.h": "#pragma once\n#include <unistd.h>\n",
    "src/ui/theme_bridge.h": THEME,
    "src/ui/PillButton.qml": "import QtQuick\nItem { property color ink: Theme.ink }\n",
    "src/screens/shared/share_card_state.h": CARD_STATE,
    "src/screens/shared/ShareCard.qml": "import QtQuick\nimport Velmorix\nItem {\n    property ShareCardState card\n    PillButton {}\n}\n",
    "src/screens/home/home_ports.h": "#pragma once\n",
    "src/screens/home/home_badge.h": BADGE,
    "src/screens/home/home_state.cpp": '#include "home_ports.h"\n#include "screens/shared/share_card_state.h"\n#include "ui/theme_bridge.h"\n',
    "src/screens/home/HomePage.qml": ('import QtQuick\nimport Velmorix\n// Not an AccountField: a ShareCard.\nItem {\n'
                                      '    ShareCard {}\n    HomeBadge {}\n    property string name: "AccountField"\n}\n'),
    "src/screens/account/AccountField.qml": "import QtQuick\nItem {}\n",
    "src/screens/account/account_state.h": '#pragma once\n#include "screens/shared/share_card_state.h"\n',
}

# (name, files added to the clean tree, the one problem expected: file, line, rule)
BREAKS = [
    ("include of a higher layer", {"src/ui/router.h": '#pragma once\n#include "screens/home/home_ports.h"\n'},
     ("src/ui/router.h", 2, "layer")),
    ("include across areas", {"src/screens/account/account_adapters.cpp": '#include "screens/home/home_ports.h"\n'},
     ("src/screens/account/account_adapters.cpp", 1, "area")),
    ("include of an area from the shared one", {"src/screens/shared/card.cpp": '\n#include "screens/home/home_ports.h"\n'},
     ("src/screens/shared/card.cpp", 2, "area")),
    ("include without a folder into another area",
     {"src/screens/account/account_pages.cpp": '#include "account_state.h"\n#include "home_ports.h"\n'},
     ("src/screens/account/account_pages.cpp", 2, "folder")),
    ("include without a folder into a lower layer", {"src/screens/home/home_theme.cpp": '#include "theme_bridge.h"\n'},
     ("src/screens/home/home_theme.cpp", 1, "folder")),
    ("QML file type of another area", {"src/screens/home/HomeCard.qml": "import QtQuick\nItem {\n    AccountField {}\n}\n"},
     ("src/screens/home/HomeCard.qml", 3, "qml-area")),
    ("C++ QML type of another area", {"src/screens/account/Badge.qml": "import QtQuick\n\nHomeBadge {}\n"},
     ("src/screens/account/Badge.qml", 3, "qml-area")),
    ("C++ QML type of a higher layer",
     {"src/ui/Banner.qml": "import QtQuick\nItem {\n    property ShareCardState card\n}\n"},
     ("src/ui/Banner.qml", 3, "qml-layer")),
    ("import of another area's folder", {"src/screens/home/Imports.qml": 'import QtQuick\nimport "../account"\nItem {}\n'},
     ("src/screens/home/Imports.qml", 2, "qml-area")),
    ("import of a higher layer's folder", {"src/ui/Root.qml": 'import QtQuick\nimport "../screens/home" as Home\nItem {}\n'},
     ("src/ui/Root.qml", 2, "qml-layer")),
    ("import of another area's module",
     {"src/screens/account/CMakeLists.txt": "qt_add_qml_module(accountviews URI Velmorix.Account QML_FILES A.qml)\n",
      "src/screens/home/Modules.qml": "import QtQuick\nimport Velmorix.Account 1.0\nItem {}\n"},
     ("src/screens/home/Modules.qml", 2, "qml-area")),
]


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for relative, text in files.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, check=False)
    return done.returncode, [line for line in done.stdout.splitlines() if line.startswith("src/")]


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        self.assertEqual(run_check(CLEAN), (0, []))

    def test_each_break_fails_naming_file_line_and_rule(self):
        for name, added, (path, line, rule) in BREAKS:
            with self.subTest(name):
                code, problems = run_check({**CLEAN, **added})
                self.assertEqual(code, 1)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(f"{path}:{line}: [{rule}] "), problems[0])


if __name__ == "__main__":
    unittest.main()
