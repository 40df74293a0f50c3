#pragma once
// The script map an entity evaluates, held the way every user of an
// expression holds it: the custom relation, the custom sensor and the
// custom action each keep one. Bound, the user is one of the script map's
// owners (its clients, told around every change of the expression); the
// address empties itself when the script map goes.
//
// What the user links to through the expression (the lists of the entities
// it reads and writes) stays the user's own: it leaves them before Release
// and joins them after a Bind that took.
#include "scene/entity/EntityAddr.h"
#include "scene/processing/ScriptMapInterface.h"

class CZScriptMapBinding {
public:
    explicit CZScriptMapBinding(CZEntity& user) : m_user(user) {}
    CZScriptMapBinding(const CZScriptMapBinding&) = delete;
    CZScriptMapBinding& operator=(const CZScriptMapBinding&) = delete;

    CZEntity* GetEntity() const { return m_script.GetEntity(); }
    IZScriptMap* GetScript() const { return ZAsScriptMap(m_script.GetEntity()); }

    // Uses the script map and joins its owner list; anything that is no
    // script map (null too) binds nothing: false. Release the old one first.
    bool Bind(CZEntity* scriptMap);
    // Leaves the script map's owner list and forgets it.
    void Release();

private:
    CZEntity& m_user;
    CZEntityAddr m_script;
};
