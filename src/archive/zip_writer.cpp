#include "archive/zip_writer.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/files.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using Entry = ZipWriter::Entry;

constexpr std::uint32_t kFolderMode = 040755;
// zlib's own default; libzip on its own would deflate at the slowest level.
constexpr int kDeflateLevel = 6;

// One piece of one file, read, deflated and checksummed on its own. The pieces of a file put
// end to end are one deflate stream: every piece but the last ends on a byte boundary (a sync
// flush) without the final-block mark, and no piece refers back into an earlier one.
struct Piece {
  std::size_t file = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool last = false;
  bool taken = false;
  bool done = false;
  std::string deflated;
  std::uint32_t crc = 0;
  std::uint64_t read = 0;  // bytes the file gave (fewer than `length` when it has shrunk)
  std::string error;       // the file could not be read
};

class Deflater {
 public:
  Deflater() {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    ready_ = deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) ==
             Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Fills the piece's deflated bytes from `input`; false when zlib fails.
  bool run(Piece& piece, const char* input, std::size_t size) {
    if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
    piece.deflated.resize(deflateBound(&stream_, size) + 16);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    stream_.avail_in = static_cast<uInt>(size);
    std::size_t produced = 0;
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      stream_.next_out = reinterpret_cast<Bytef*>(piece.deflated.data() + produced);
      stream_.avail_out = static_cast<uInt>(piece.deflated.size() - produced);
      const int rc = deflate(&stream_, flush);
      produced = piece.deflated.size() - stream_.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (stream_.avail_out != 0 && stream_.avail_in == 0 && flush == Z_SYNC_FLUSH) break;
      // Deflate never grows data by much; a stream that keeps asking for room is broken.
      if (piece.deflated.size() > 4 * size + (1 << 20)) return false;
      piece.deflated.resize(piece.deflated.size() * 2);
    }
    piece.deflated.resize(produced);
    piece.crc = static_cast<std::uint32_t>(crc32(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(input), static_cast<uInt>(size)));
    return true;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Deflates the pieces of the archive's files ahead of the writer, on worker threads, at most
// `window` pieces ahead of the one the writer takes, so that memory stays bounded whatever the
// files' sizes. The writer deflates a piece itself when no worker has come to it.
class Pipeline {
 public:
  Pipeline(const std::vector<const Entry*>& files, const ZipWriteOptions& options) : files_(files) {
    const std::uint64_t piece = std::max<std::size_t>(options.piece_bytes, 1);
    ranges_.reserve(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
      const std::size_t first = pieces_.size();
      const std::uint64_t size = files[f]->size;
      std::uint64_t offset = 0;
      do {
        Piece p;
        p.file = f;
        p.offset = offset;
        p.length = std::min(piece, size - offset);
        offset += p.length;
        p.last = offset >= size;
        pieces_.push_back(std::move(p));
      } while (offset < size);
      ranges_.emplace_back(first, pieces_.size());
    }
    piece_bytes_ = static_cast<std::size_t>(piece);
  }

  ~Pipeline() { stop(); }

  void start(unsigned workers) {
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, pieces_.size()));
    window_ = std::max<std::size_t>(2, 4 * static_cast<std::size_t>(workers));
    for (unsigned w = 0; w < workers; ++w) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers; the writer deflates what nobody took
      }
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

  std::pair<std::size_t, std::size_t> range(std::size_t file) const { return ranges_[file]; }

  // The piece, once deflated; deflated here when no worker has taken it yet.
  Piece& await(std::size_t index) {
    std::unique_lock lock(mutex_);
    Piece& piece = pieces_[index];
    for (;;) {
      if (piece.done) return piece;
      if (!piece.taken) {
        piece.taken = true;
        next_ = std::max(next_, index + 1);
        lock.unlock();
        produce(piece, own_deflater_, own_buffer_);
        lock.lock();
        piece.done = true;
        return piece;
      }
      piece_done_.wait(lock);
    }
  }

  // The writer is done with the piece: its memory goes, and a worker may start another.
  void release(std::size_t index) {
    {
      std::lock_guard lock(mutex_);
      std::string().swap(pieces_[index].deflated);
      consumed_ = index + 1;
    }
    work_ready_.notify_all();
  }

 private:
  void work() {
    Deflater deflater;
    std::vector<char> buffer;
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [&] {
        return stopping_ || next_ >= pieces_.size() || next_ < consumed_ + window_;
      });
      if (stopping_ || next_ >= pieces_.size()) return;
      Piece& piece = pieces_[next_++];
      piece.taken = true;
      lock.unlock();
      produce(piece, deflater, buffer);
      lock.lock();
      piece.done = true;
      piece_done_.notify_all();
    }
  }

  void produce(Piece& piece, Deflater& deflater, std::vector<char>& buffer) {
    buffer.resize(std::max(buffer.size(), piece_bytes_));
    std::size_t got = 0;
    if (piece.length > 0) {
      // The platform's reader: a file swapped for a FIFO since it was listed is refused at
      // once instead of holding the archive (and whoever waits on it) forever.
      auto read = read_file_range(files_[piece.file]->source, piece.offset,
                                  std::span<char>(buffer.data(), piece.length));
      if (!read) {
        piece.error = read.error();
        return;
      }
      got = *read;
    }
    piece.read = got;
    if (!deflater.run(piece, buffer.data(), got)) piece.error = "the deflate stream failed";
  }

  const std::vector<const Entry*>& files_;
  std::vector<Piece> pieces_;
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;
  std::size_t piece_bytes_ = 1;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable piece_done_;
  std::size_t next_ = 0;
  std::size_t consumed_ = 0;
  std::size_t window_ = 2;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  Deflater own_deflater_;
  std::vector<char> own_buffer_;
};

// What libzip reads for one file entry: the file's deflated pieces in order. It says up front
// that its data is deflated already, so libzip copies it as it is, and gives the CRC and the
// size once the data has been read.
struct FileSource {
  Pipeline* pipeline = nullptr;
  std::size_t file = 0;
  std::uint64_t listed_size = 0;
  std::string* first_error = nullptr;
  std::size_t current = 0;
  std::size_t end = 0;
  std::size_t offset = 0;
  std::uint64_t total = 0;
  uLong crc = 0;
  bool finished = false;
  zip_error_t error;

  FileSource() { zip_error_init(&error); }
  ~FileSource() { zip_error_fini(&error); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  zip_int64_t read(char* out, zip_uint64_t length) {
    zip_uint64_t given = 0;
    while (given < length && current < end) {
      Piece& piece = pipeline->await(current);
      if (!piece.error.empty()) {
        if (first_error->empty()) *first_error = piece.error;
        zip_error_set(&error, ZIP_ER_READ, 0);
        return -1;
      }
      const std::size_t take = static_cast<std::size_t>(
          std::min<zip_uint64_t>(length - given, piece.deflated.size() - offset));
      std::copy_n(piece.deflated.data() + offset, take, out + given);
      given += take;
      offset += take;
      if (offset == piece.deflated.size()) {
        crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.read));
        total += piece.read;
        pipeline->release(current);
        ++current;
        offset = 0;
      }
    }
    if (current == end) finished = true;
    return static_cast<zip_int64_t>(given);
  }

  zip_int64_t stat(void* data, zip_uint64_t length) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
    if (st == nullptr) return -1;
    zip_stat_init(st);
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    st->comp_method = ZIP_CM_DEFLATE;
    st->encryption_method = ZIP_EM_NONE;
    st->size = finished ? total : listed_size;
    if (finished) {
      st->valid |= ZIP_STAT_CRC;
      st->crc = static_cast<zip_uint32_t>(crc);
    }
    return sizeof(*st);
  }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    auto* self = static_cast<FileSource*>(state);
    try {
      switch (command) {
        case ZIP_SOURCE_OPEN:
          std::tie(self->current, self->end) = self->pipeline->range(self->file);
          self->offset = 0;
          self->total = 0;
          self->crc = crc32(0L, Z_NULL, 0);
          self->finished = false;
          return 0;
        case ZIP_SOURCE_READ:
          return self->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
          return 0;
        case ZIP_SOURCE_STAT:
          return self->stat(data, length);
        case ZIP_SOURCE_ERROR:
          return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
          return 0;
        case ZIP_SOURCE_SUPPORTS:
          return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                -1);
        default:
          zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
          return -1;
      }
    } catch (...) {
      zip_error_set(&self->error, ZIP_ER_MEMORY, 0);
      return -1;
    }
  }
};

unsigned worker_count(const ZipWriteOptions& options) {
  if (options.workers != 0) return options.workers;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Discards an archive that was not closed, whatever way the writing ends.
struct OpenArchive {
  zip_t* archive = nullptr;
  ~OpenArchive() {
    if (archive != nullptr) zip_discard(archive);
  }
};

}  // namespace

void ZipWriter::add_folder(std::string name) {
  entries_.push_back({Entry::Kind::Folder, std::move(name), {}, {}, 0});
}

void ZipWriter::add_bytes(std::string name, std::string content) {
  entries_.push_back({Entry::Kind::Bytes, std::move(name), std::move(content), {}, 0});
}

void ZipWriter::add_file(std::string name, fs::path source, std::uint64_t size) {
  entries_.push_back({Entry::Kind::File, std::move(name), {}, std::move(source), size});
}

Status ZipWriter::write(const fs::path& path) const {
  std::vector<const Entry*> files;
  for (const auto& entry : entries_) {
    if (entry.kind == Entry::Kind::File) files.push_back(&entry);
  }
  Pipeline pipeline(files, options_);
  std::vector<std::unique_ptr<FileSource>> sources;
  std::string first_error;

  int code = 0;
  OpenArchive open;
  open.archive = zip_open(utf8_of(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  zip_t* archive = open.archive;
  if (archive == nullptr) return fail(zip_code_text(code));

  std::size_t file = 0;
  for (const auto& entry : entries_) {
    zip_int64_t index = -1;
    switch (entry.kind) {
      case Entry::Kind::Folder: {
        index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0) return fail(zip_strerror(archive));
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) != 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kFolderMode << 16) !=
                0) {
          return fail(zip_strerror(archive));
        }
        break;
      }
      case Entry::Kind::Bytes: {
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        if (source == nullptr) return fail(zip_strerror(archive));
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
          zip_source_free(source);
          return fail(zip_strerror(archive));
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     kDeflateLevel) != 0) {
          return fail(zip_strerror(archive));
        }
        break;
      }
      case Entry::Kind::File: {
        auto state = std::make_unique<FileSource>();
        state->pipeline = &pipeline;
        state->file = file++;
        state->listed_size = entry.size;
        state->first_error = &first_error;
        zip_source_t* source = zip_source_function(archive, &FileSource::callback, state.get());
        if (source == nullptr) return fail(zip_strerror(archive));
        sources.push_back(std::move(state));
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
          zip_source_free(source);
          return fail(zip_strerror(archive));
        }
        break;
      }
    }
    if (zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), options_.dos_time,
                             options_.dos_date, 0) != 0) {
      return fail(zip_strerror(archive));
    }
  }

  pipeline.start(worker_count(options_));
  if (zip_close(archive) != 0) {
    const std::string text = first_error.empty() ? std::string(zip_strerror(archive)) : first_error;
    pipeline.stop();
    return fail(text);
  }
  open.archive = nullptr;
  return {};
}

}  // namespace pm
