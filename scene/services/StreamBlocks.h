#pragma once
// IZStreamBlocks: the blocks of a universe section that managers above the
// scene layer own: the view block, the web-integration block and the
// dependency graph's block with its streaming state.
#include <cstdint>

class CZIStream;
class CZOStream;

class IZStreamBlocks {
public:
    virtual ~IZStreamBlocks() = default;

    // The view block: int32 flag; with flag 1 an int32 byte length and that
    // many bytes, skipped. The writer writes 0.
    virtual int32_t ReadViewBlock(CZIStream& stream) = 0;
    virtual int32_t WriteViewBlock(CZOStream& stream) = 0;
    // The web-integration block: int32 count and that many web-parameter
    // records, then (streams above 3.0.4) the length-framed group block.
    // mode is the persister's (1 Replace, 2 merging, 3 Substitution, 4
    // Attach).
    virtual int32_t ReadWebParams(CZIStream& stream, int32_t mode) = 0;
    virtual int32_t WriteWebParams(CZOStream& stream) = 0;

    // The graph streaming flag: while set, adding processors adds no graph
    // nodes (they come from the stream).
    virtual void SetGraphStreamingFlag(bool on) = 0;
    virtual bool IsGraphPersistEnabled() = 0;
    // A graph exists and the phase is 2 (for reading: and the graph is empty).
    virtual bool CanWriteGraph(int32_t phase) = 0;
    virtual bool CanReadGraph(int32_t phase) = 0;
    // The graph block: an int32 length and what follows; read (the stored
    // graph taken only while graph streaming is on, else skipped by its
    // length) and written.
    virtual int32_t ReadGraph(CZIStream& stream) = 0;
    virtual int32_t WriteGraph(CZOStream& stream) = 0;
};
