#pragma once
// The blocks of a universe section that managers above the scene layer own:
// the view block, the web-integration block and the dependency graph's block
// with its streaming state. Each manager registers its handler with the
// interface persister (CZInterfacePersister::SetBlockHandler); a block
// without a handler is read past by its own framing and written empty
// (scene/services/NullServices.h).
#include <cstdint>

class CZIStream;
class CZOStream;

class IZStreamBlockHandler {
public:
    virtual ~IZStreamBlockHandler() = default;

    // Reads the block at the stream's position. mode is the persister's (1
    // Replace, 2 merging, 3 Substitution, 4 Attach).
    [[nodiscard]] virtual int32_t ReadBlock(CZIStream& stream, int32_t mode) = 0;
    [[nodiscard]] virtual int32_t WriteBlock(CZOStream& stream) = 0;
};

// The view block: int32 flag; with flag 1 an int32 byte length and that many
// bytes. The web-integration block: int32 count and that many web-parameter
// records, then (streams above 3.0.4) the length-framed group block.

// The graph block: an int32 length and what follows; read (the stored graph
// taken only while graph streaming is on, else skipped by its length) and
// written.
class IZGraphBlockHandler : public IZStreamBlockHandler {
public:
    // The graph streaming flag: while set, adding processors adds no graph
    // nodes (they come from the stream).
    virtual void SetGraphStreamingFlag(bool on) = 0;
    virtual bool IsGraphPersistEnabled() = 0;
    // A graph exists and the phase is 2 (for reading: and the graph is empty).
    virtual bool CanWriteGraph(int32_t phase) = 0;
    virtual bool CanReadGraph(int32_t phase) = 0;
};

// One adapter per kind of block: each hands the block to its owner's
// methods of the same names, so that a manager (or a test double) keeps the
// bodies and registers an adapter rather than a class of its own per block.
//   view:   ReadViewBlock(stream), WriteViewBlock(stream)
//   web:    ReadWebParams(stream, mode), WriteWebParams(stream)
//   graph:  ReadGraph(stream), WriteGraph(stream), SetGraphStreamingFlag(on),
//           IsGraphPersistEnabled(), CanWriteGraph(phase), CanReadGraph(phase)
template <typename Owner>
class CZViewBlockAdapter final : public IZStreamBlockHandler {
public:
    explicit CZViewBlockAdapter(Owner& owner) : m_owner(owner) {}
    [[nodiscard]] int32_t ReadBlock(CZIStream& stream, int32_t) override {
        return m_owner.ReadViewBlock(stream);
    }
    [[nodiscard]] int32_t WriteBlock(CZOStream& stream) override { return m_owner.WriteViewBlock(stream); }

private:
    Owner& m_owner;
};

template <typename Owner>
class CZWebParamBlockAdapter final : public IZStreamBlockHandler {
public:
    explicit CZWebParamBlockAdapter(Owner& owner) : m_owner(owner) {}
    [[nodiscard]] int32_t ReadBlock(CZIStream& stream, int32_t mode) override {
        return m_owner.ReadWebParams(stream, mode);
    }
    [[nodiscard]] int32_t WriteBlock(CZOStream& stream) override { return m_owner.WriteWebParams(stream); }

private:
    Owner& m_owner;
};

template <typename Owner>
class CZGraphBlockAdapter final : public IZGraphBlockHandler {
public:
    explicit CZGraphBlockAdapter(Owner& owner) : m_owner(owner) {}
    [[nodiscard]] int32_t ReadBlock(CZIStream& stream, int32_t) override { return m_owner.ReadGraph(stream); }
    [[nodiscard]] int32_t WriteBlock(CZOStream& stream) override { return m_owner.WriteGraph(stream); }
    void SetGraphStreamingFlag(bool on) override { m_owner.SetGraphStreamingFlag(on); }
    bool IsGraphPersistEnabled() override { return m_owner.IsGraphPersistEnabled(); }
    bool CanWriteGraph(int32_t phase) override { return m_owner.CanWriteGraph(phase); }
    bool CanReadGraph(int32_t phase) override { return m_owner.CanReadGraph(phase); }

private:
    Owner& m_owner;
};
