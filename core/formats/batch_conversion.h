#pragma once

#include "core/formats/load_picture.h"
#include "core/formats/picture_writers.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Batch conversion: every picture of one kind in a folder (and its
// subfolders, if asked) read with load_picture and written in one flat format
// into another folder. The dialog and `velmora-cli batch` share all of it.

// An entry of the "Selected files" list: its caption and the masks it
// searches, separated by ";" ("*.tif;*.tiff"), compared without case.
struct tbatch_source_kind {
    std::string_view entry;
    std::string_view masks;
};

// An entry of the "Destination file format" list and the extension of the
// files it writes, which also chooses the writer.
struct tbatch_destination {
    std::string_view entry;
    std::string_view extension; // ".jpg"
};

std::span<const tbatch_source_kind> batch_source_kinds();
std::span<const tbatch_destination> batch_destinations();

// The files of `kind` under `folder`: for each mask in order, the matching
// files of the folder, then (when `recursive`) of each subfolder depth first.
// Names are taken in byte order within a folder; hidden files and folders
// (a leading dot) and symbolic links to folders are left out.
std::vector<std::string> list_batch_files(const std::string& folder, const tbatch_source_kind& kind, bool recursive);

// Where a source file lands: its name without folder and last extension,
// plus the destination's extension, in `folder`. Files of all subfolders land
// side by side.
std::string batch_destination_path(const std::string& source, const std::string& folder,
                                   const tbatch_destination& destination);

// Reads `source` with load_picture and writes it to `destination` with the
// writer of its extension and the given settings. Throws velmora_error, also
// for a damaged source unless `report` takes what is missing (see tload_report).
void convert_file(const std::string& source, const std::string& destination, const tflat_settings& settings,
                  tload_report* report = nullptr);

enum class tbatch_outcome { converted, skipped, failed };

struct tbatch_file_result {
    std::string source;
    std::string destination;
    tbatch_outcome outcome = tbatch_outcome::converted;
    std::string message_key; // the catalogue's message of a failure
    std::string detail;      // what exactly went wrong
    std::string damage;      // what a damaged source converted all the same was missing
};

// The catalogue's message of a failed file in the active language, its
// placeholder (the file's kind) filled with the source's extension.
std::string failure_message(const tbatch_file_result& result);

enum class toverwrite_answer { overwrite, skip, stop };

struct tbatch_request {
    std::vector<std::string> files;
    std::string destination_folder;
    tbatch_destination destination;
    tflat_settings settings;
    unsigned threads = 0;        // files converted at once; 0: one per core
    bool accept_damaged = false; // damaged sources are converted as far as they read rather than failing
};

// Everything here is called on the thread that runs run_batch, and in the
// order of the files whatever order the workers finish them in.
struct tbatch_callbacks {
    // Asked before a file whose destination exists, on disk or written by an
    // earlier file of the run. Without it such files are skipped.
    std::function<toverwrite_answer(const std::string& destination)> overwrite;
    // Each file once it is done; `done` counts the files reported so far.
    std::function<void(const tbatch_file_result& result, std::size_t done)> file_done;
    // Called often while the workers run (the dialog lets its events run
    // there); false stops the run: no new file starts, those under way finish.
    std::function<bool()> keep_going;
};

struct tbatch_report {
    std::size_t found = 0;
    std::size_t converted = 0;
    std::vector<tbatch_file_result> skipped;
    std::vector<tbatch_file_result> failed;
    bool stopped = false;

    // Every file found was converted or deliberately skipped, and there was one.
    bool complete() const { return found > 0 && !stopped && failed.empty(); }
};

// Converts the files on worker threads. A file that cannot be read or written
// is reported and the run goes on with the next one.
tbatch_report run_batch(const tbatch_request& request, const tbatch_callbacks& callbacks);

} // namespace velmora
