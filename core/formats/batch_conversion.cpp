/*
 * Lists the picture files of one source kind, maps each to a destination path, converts them in
 * parallel and reports them strictly in file order. run_batch fills one tbatch_file_result per
 * file, then queues indices on a tconversion_pool. Its workers call convert_into on their own slot
 * of the shared results vector. The reporting thread polls the lowest unreported index with
 * wait_done and hands each finished result to the callbacks. Besides the results, the only state
 * workers and reporter share is the done_ flags under the pool's mutex, and the reporter reads a
 * result only after its flag is set.
 */
#include "core/formats/batch_conversion.h"

#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/load_picture.h"
#include "core/shell/catalogue.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <thread>

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Each masks string lists "*" plus an extension per entry; list_batch_files splits it on ";" and
// walks the folder tree once per mask.
constexpr std::array source_kinds = {
    tbatch_source_kind{"Flat supported formats (*.jpg;*.jpeg;*.bmp;*.rle;*.dib;*.gif;*.tif;*.tiff;*.png;*.pcd;*.pcx;"
                       "*.pcc;*.scr;*.tga;*.vst;*.icb;*.vda;*.win;*.psp;*.cel;*.pic;*.bw;*.rgb;*.rgba;*.sgi;*.ppm;"
                       "*.pgm;*.pbm)",
                       "*.jpg;*.jpeg;*.bmp;*.rle;*.dib;*.gif;*.tif;*.tiff;*.png;*.pcd;*.pcx;*.pcc;*.scr;*.tga;*.vst;"
                       "*.icb;*.vda;*.win;*.psp;*.cel;*.pic;*.bw;*.rgb;*.rgba;*.sgi;*.ppm;*.pgm;*.pbm"},
    tbatch_source_kind{"JPEG (*.JPG, *.JPEG)", "*.jpg;*.jpeg"},
    tbatch_source_kind{"BMP (*.BMP, *.RLE, *.DIB)", "*.bmp;*.rle;*.dib"},
    tbatch_source_kind{"GIF (*.GIF)", "*.gif"},
    tbatch_source_kind{"TIFF (*.TIF, *.TIFF)", "*.tif;*.tiff"},
    tbatch_source_kind{"Portable Network Graphic (*.PNG)", "*.png"},
    tbatch_source_kind{"Kodak PhotoCD (*.PCD)", "*.pcd"},
    tbatch_source_kind{"ZSoft (*.PCX, *.PCC, *.SCR)", "*.pcx;*.pcc;*.scr"},
    tbatch_source_kind{"Truevision (*.TGA, *.VST, *.ICB, *.VDA, *.WIN)", "*.tga;*.vst;*.icb;*.vda;*.win"},
    tbatch_source_kind{"Jasc Paint Shop Pro (*.psp)", "*.psp"},
    tbatch_source_kind{"Autodesk (*.CEL, *.PIC)", "*.cel;*.pic"},
    tbatch_source_kind{"Silicon Graphics (*.BW, *.RGB, *.RGBA, *.SGI)", "*.bw;*.rgb;*.rgba;*.sgi"},
    tbatch_source_kind{"Portable Pixel Map (*.PPM, *.PGM, *.PBM)", "*.ppm;*.pgm;*.pbm"},
};

constexpr std::array destinations = {
    tbatch_destination{"JPEG", ".jpg"}, tbatch_destination{"BMP", ".bmp"},  tbatch_destination{"GIF", ".gif"},
    tbatch_destination{"PNG", ".png"},  tbatch_destination{"TIFF", ".tif"}, tbatch_destination{"PCX", ".pcx"},
    tbatch_destination{"TGA", ".tga"},
};

// Only the last path component is tested, so a dotted folder is dropped by sorted_entries before
// collect could descend into it.
bool hidden(const fs::path& path)
{
    return path.filename().string().starts_with('.');
}

// The entries of one folder in byte order; an unreadable folder has none.
std::vector<fs::directory_entry> sorted_entries(const fs::path& folder)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    // Construction and each increment report failures through `error`, so a folder that cannot be
    // opened, or that fails part way, ends the listing with what was gathered instead of throwing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!hidden(it->path()))
            entries.push_back(*it);
    // directory_iterator gives no particular order, so this sort alone fixes the listing order for
    // both the file pass and the subfolder pass of collect.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

// Every mask is "*" and an extension; matching is by the lower-cased extension.
void collect(const fs::path& folder, const std::string& extension, bool recursive, std::vector<std::string>& files)
{
    // Entries are read once and reused for both passes, so all files of a folder come before
    // anything from its subfolders.
    const std::vector<fs::directory_entry> entries = sorted_entries(folder);
    std::error_code error;
    for (const fs::directory_entry& entry : entries)
        if (entry.is_regular_file(error) && lower_extension(entry.path().filename().string()) == extension)
            files.push_back(entry.path().string());
    if (!recursive)
        return;
    for (const fs::directory_entry& entry : entries)
        if (entry.is_directory(error) && !entry.is_symlink(error))
            collect(entry.path(), extension, recursive, files);
}

// One file converted, failures caught as the report keeps them.
void convert_into(tbatch_file_result& result, const tbatch_request& request)
{
    try {
        // `damage` reaches convert_file only when the request accepts damaged sources; otherwise
        // it stays as constructed and a damaged source throws instead.
        tload_report damage;
        convert_file(result.source, result.destination, request.settings, request.accept_damaged ? &damage : nullptr);
        result.damage = std::move(damage.missing);
        result.outcome = tbatch_outcome::converted;
        return;
    } catch (const velmora_error& error) {
        result.message_key = error.key();
        result.detail = error.what();
    } catch (const std::bad_alloc&) {
        result.message_key = "@ch_no_mem";
        result.detail = "converting " + result.source;
    } catch (const std::exception& error) {
        result.message_key = "@ch_error";
        result.detail = error.what();
    }
    // Reached only after a handler ran; the successful path returned above.
    result.outcome = tbatch_outcome::failed;
}

// Worker threads taking file indices from a queue; each result is marked done
// under the lock for the thread that reports them in order.
class tconversion_pool {
public:
    // Workers start at once and block until an index is queued; `results` and `request` are held
    // by reference, so both must outlive the pool.
    tconversion_pool(std::vector<tbatch_file_result>& results, const tbatch_request& request, unsigned threads)
        : results_(results), request_(request), done_(results.size(), false)
    {
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }

    // A worker returns only when closing_ is set and the queue is empty, so anything still queued
    // is converted before the joins return.
    ~tconversion_pool()
    {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_workers_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    tconversion_pool(const tconversion_pool&) = delete;
    tconversion_pool& operator=(const tconversion_pool&) = delete;

    // The index is queued under the lock and popped under it, so each index goes to exactly one
    // worker.
    void start(std::size_t index)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(index);
        }
        wake_workers_.notify_one();
    }

    // A file that needs no worker (skipped) is done at once.
    void finish(std::size_t index)
    {
        const std::lock_guard lock(mutex_);
        done_[index] = true;
    }

    // Waits a little for `index` to be done.
    bool wait_done(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        // Returns true once the flag is set, or false after 20 ms, giving the caller regular turns
        // to run keep_going while a long file converts; the predicate also catches a notify sent
        // before the wait began.
        return wake_reporter_.wait_for(lock, std::chrono::milliseconds(20), [&] { return bool(done_[index]); });
    }

private:
    void work()
    {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                // The predicate absorbs spurious wakeups; after closing_ is set, a worker still
                // drains the queue before returning.
                wake_workers_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                index = queue_.front();
                queue_.pop_front();
            }
            // Converted outside the lock; each worker writes only the slot of its own index, so no
            // two threads touch one result.
            convert_into(results_[index], request_);
            {
                const std::lock_guard lock(mutex_);
                done_[index] = true;
            }
            // notify_all, because the reporter waits for one particular index, not for any
            // finished file.
            wake_reporter_.notify_all();
        }
    }

    std::vector<tbatch_file_result>& results_;
    const tbatch_request& request_;
    std::mutex mutex_;
    std::condition_variable wake_workers_;
    std::condition_variable wake_reporter_;
    std::deque<std::size_t> queue_;
    // vector<bool> packs flags into shared words, so every access to done_ holds mutex_.
    std::vector<bool> done_;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

} // namespace

std::span<const tbatch_source_kind> batch_source_kinds()
{
    return source_kinds;
}

std::span<const tbatch_destination> batch_destinations()
{
    return destinations;
}

std::vector<std::string> list_batch_files(const std::string& folder, const tbatch_source_kind& kind, bool recursive)
{
    std::vector<std::string> files;
    std::string_view masks = kind.masks;
    // With masks "*.tif;*.tiff", the first pass takes "*.tif" and drops six characters; the second
    // finds no ";", takes "*.tiff" whole and empties the view. The tree is walked once per mask,
    // so every .tif file is listed before any .tiff file.
    while (!masks.empty()) {
        const std::size_t end = std::min(masks.find(';'), masks.size());
        const std::string_view mask = masks.substr(0, end);
        masks.remove_prefix(std::min(end + 1, masks.size()));
        // Each mask goes through the same lower_extension as the file names in collect, so both
        // sides are compared in one form.
        collect(fs::path(folder), lower_extension(std::string(mask)), recursive, files);
    }
    return files;
}

std::string batch_destination_path(const std::string& source, const std::string& folder,
                                   const tbatch_destination& destination)
{
    const fs::path name = fs::path(source).filename();
    std::string base = name.string();
    // Only the last dot is cut: "scan.2.tif" becomes "scan.2" plus the destination extension; a
    // name without a dot is kept whole.
    if (const std::size_t dot = base.rfind('.'); dot != std::string::npos)
        base.resize(dot);
    return (fs::path(folder) / (base + std::string(destination.extension))).string();
}

void convert_file(const std::string& source, const std::string& destination, const tflat_settings& settings,
                  tload_report* report)
{
    // Only JPEG smoothing and the damage report reach the loader; the rest of `settings` goes to
    // the writer.
    tload_options load;
    load.jpeg_smoothing = settings.jpeg.smoothing;
    load.report = report;
    write_picture_file(load_picture(source, load), destination, settings);
}

std::string failure_message(const tbatch_file_result& result)
{
    std::string extension = lower_extension(result.source);
    // Only ASCII a to z are raised, so a lower-case extension comes out in capitals whatever the
    // locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return fill_placeholders(translate(result.message_key), {extension});
}

tbatch_report run_batch(const tbatch_request& request, const tbatch_callbacks& callbacks)
{
    const std::size_t count = request.files.size();
    std::vector<tbatch_file_result> results(count);
    // Every source and destination is set before any worker starts, so afterwards workers only
    // fill in outcome fields.
    for (std::size_t i = 0; i < count; ++i) {
        results[i].source = request.files[i];
        results[i].destination =
            batch_destination_path(request.files[i], request.destination_folder, request.destination);
    }
    // threads 0 means hardware_concurrency, which may itself report 0; max keeps at least one
    // worker.
    const unsigned threads = std::max(1u, request.threads != 0 ? request.threads : std::thread::hardware_concurrency());
    tbatch_report report;
    report.found = count;
    // Declared after `results`, so the pool's destructor joins the workers before the results
    // vector is destroyed.
    tconversion_pool pool(results, request, threads);
    std::set<std::string> claimed; // destinations of the files started so far
    std::size_t started = 0;
    std::size_t reported = 0;
    // The loop goes on while started files are unreported or more can start; after a stop, files
    // already under way are still collected and reported.
    while (reported < started || (!report.stopped && started < count)) {
        // Start files in order while workers are free. A destination another
        // file of the run writes waits until that one is done, so that the
        // overwrite question sees it.
        while (!report.stopped && started < count && started - reported < threads) {
            tbatch_file_result& result = results[started];
            // A destination already claimed breaks off while reports lag behind. Once every
            // earlier file is reported it has been written, and fs::exists below sees it. Example:
            // a.tif and a.png both map to a.jpg; a.png starts only after a.tif is reported.
            if (!claimed.insert(result.destination).second && reported < started)
                break;
            std::error_code error;
            // exists with an error_code yields false when it fails, so a destination whose status
            // cannot be read is treated as absent and written.
            if (fs::exists(result.destination, error)) {
                const toverwrite_answer answer =
                    callbacks.overwrite ? callbacks.overwrite(result.destination) : toverwrite_answer::skip;
                if (answer == toverwrite_answer::stop) {
                    report.stopped = true;
                    break;
                }
                if (answer == toverwrite_answer::skip) {
                    result.outcome = tbatch_outcome::skipped;
                    // A skipped file is marked done at once, so the reporter passes it in its turn
                    // without a worker.
                    pool.finish(started++);
                    continue;
                }
            }
            pool.start(started++);
        }
        // Nothing in flight: going round again either starts more files or ends the loop when
        // stopped or finished.
        if (reported == started)
            continue;
        // Only the lowest unreported index is awaited, which keeps the callbacks in file order
        // even when later files finish first.
        if (!pool.wait_done(reported)) {
            if (callbacks.keep_going && !callbacks.keep_going())
                report.stopped = true;
            continue;
        }
        // Read without the lock: its done flag was seen set under the mutex after the worker's
        // last write to it, so those writes are visible here.
        const tbatch_file_result& result = results[reported++];
        if (result.outcome == tbatch_outcome::converted)
            ++report.converted;
        else
            (result.outcome == tbatch_outcome::skipped ? report.skipped : report.failed).push_back(result);
        if (callbacks.file_done)
            callbacks.file_done(result, reported);
        if (callbacks.keep_going && !callbacks.keep_going())
            report.stopped = true;
    }
    return report;
}

} // namespace velmora
