#pragma once
// Records what each entity class the factory makes answers about its
// parameters: for every id it knows, the value kind, whether it is writable
// and animatable, its unit, the value a fresh entity reads, and three values
// set and read back (an ordinary one, one below any range and one above).
// The record of a whole build is kept as a fixture, so that a change in how
// classes declare their parameters cannot change what they answer.
#include <cstdint>
#include <string>
#include <vector>

class CZEntity;
class CZEntityFactory;

// The factory with every layer's classes registered.
void ZRegisterEveryEntityClass(CZEntityFactory& factory);

// A fresh entity of the class, from whichever family makes it; null when
// none does. Delete it with CZEntityFactory::DeleteEntity.
CZEntity* ZMakeEntityOfClass(const CZEntityFactory& factory, int32_t classId);

// Whether the entity answers a kind for every id (a class with one
// parameter under any id).
bool ZAnswersEveryId(const CZEntity& entity);

// Every id the entity answers a kind for, ascending: the ids 10000000 to
// 79999999 are walked in full, which takes a few seconds per class. For an
// entity that answers every id, a few ids across the families.
std::vector<int32_t> ZFindKnownParamIds(const CZEntity& entity);

// The line of one id, made on a fresh entity of the class (so that no
// parameter's side effect reaches the next one's line).
std::string ZRecordParamLine(const CZEntityFactory& factory, int32_t classId, int32_t id);

// The heading line of a class: the id the factory makes it by and its C++ name.
std::string ZRecordClassLine(int32_t classId, const CZEntity& entity);
