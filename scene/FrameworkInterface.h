#pragma once
// IZFramework: the services of the engine root (one per plug-in instance)
// that scene classes call. The framework itself lives above the scene layer
// and implements this interface; entities only hold a pointer to it.
#include <cstdint>

class CZEntity;
class CZIStream;
class CZOStream;

class IZFramework {
public:
    virtual ~IZFramework() = default;

    // Writes the entity's 32-bit stream entity address as an int32, -1 for
    // none; 7 or -5.
    virtual int32_t WriteReference(CZOStream& stream, const CZEntity* entity) = 0;
    // Reads an int32 stream entity address and resolves it; -4 when it is -1,
    // resolves to nothing, or the entity is not of the expected class.
    virtual int32_t ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) = 0;
};
