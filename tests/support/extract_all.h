// Test-only: every entry's data as extraction writes it.
#pragma once

#include <string>
#include <vector>

#include "support/container_builder.h"

namespace omf::testing {

// Extracts `container` into a fresh `folder` and returns one byte string per
// directory entry (empty for "NULL" entries).
std::vector<Bytes> ExtractAll(const std::string& container, const std::string& folder);

}  // namespace omf::testing

#include "container/extract.h"
#include "manifest/line_list.h"

namespace omf::testing {

// Extracts `container` into `folder` and appends its item lines to
// `manifest`, as a run does (the lines so far also when it fails).
container::ExtractResult ExtractToManifest(const std::string& container, const std::string& folder, LineList& manifest,
                                           const container::ExtractOptions& options = {});

}  // namespace omf::testing
