// A synthetic weekly XML grant file: whole grant documents one after another, each with
// its own XML declaration and document type line and a newline behind its end tag, as
// the weekly grant files since 2002 are made. For the benchmarks and the tests; it uses
// the standard library only.
//
// Each utility document carries what a real one carries where it matters for a reader:
// bibliographic data of about 15 KB (30 to 60 citations making most of it), 1 to 4
// inventors, 0 to 2 assignees, a national classification in four documents out of five,
// an abstract of about 150 words, a description of 40 to 80 KB with inline markup and
// character references, and claims of about 10 KB. A week is a utility run and then a
// design run (design documents have no abstract), with ascending numbers and rare gaps.
//
// The bytes depend on the options alone: a fixed seed and our own random generator, so
// that the same options give the same week on every platform and with every library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct xml_week_options {
    // 47: v4.7 us-patent-grant documents (2022 onwards); 25: v2.5 PATDOC documents
    // (2002 to 2004), whose text uses the named entities of the ISO 8879 sets.
    int version = 47;
    // Documents are written until the week holds at least this many bytes; a week holds
    // at least one utility and one design document whatever the size.
    uint64_t size = 0;
    // When > 0, the second document of the week is a utility document whose description
    // (from <description to </description>, or <SDODE to </SDODE>) is at least this many
    // bytes; the week then holds at least two utility documents.
    size_t big_description = 0;
};

struct xml_week_counts {
    uint64_t bytes = 0;     // handed to the sink
    uint64_t documents = 0; // begun
    uint64_t designs = 0;   // design documents among them
    bool stopped = false;   // the sink returned false, and the week was cut there
};

// Writes the week to `sink` in pieces of up to about 64 KiB (never the whole week at
// once, whatever its size); stops at the first piece that `sink` refuses (returns false).
// Throws std::invalid_argument for a version other than 47 or 25.
xml_week_counts write_xml_week(const xml_week_options& options,
                               const std::function<bool(const char*, size_t)>& sink);

// The whole week in a string: the bytes write_xml_week gives for the same options.
std::string xml_week(const xml_week_options& options);
