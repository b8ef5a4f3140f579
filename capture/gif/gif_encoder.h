// GIF89a encoder that writes each frame as it is given: frames after the
// first carry only the rectangle that changed, with unchanged pixels
// transparent, so memory holds the previous frame and what is on its way
// (a few frames at most), whatever the number of frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "capture/files.h"
#include "capture/gif/gif_lzw.h"
#include "capture/gif/gif_parts.h"
#include "capture/gif/gif_quantiser.h"
#include "platform/types.h"

namespace capture {

// The quality the tool records GIFs at (1 to 100), chosen on recordings of
// browsers, terminals, documents, photos, video and gradients: at it they
// decode at least as close to the source as ffmpeg's palettes, but for
// 0.7 dB on the worst frame of a full-screen photo page and 1.8 dB on a
// gradient already decoded at 58 dB. 86 is the lowest setting that keeps
// the browser recordings' mean at ffmpeg's best.
inline constexpr int kDefaultGifQuality = 86;

struct GifOptions {
  // Error diffusion in the smooth gradients of frames of many colours. Off
  // by default: on screen recordings with photos and video it cost 10-25 %
  // more bytes and lowered PSNR by 0.3-1.3 dB, as its noise defeats LZW and
  // frame differencing, and a frame's own palette bands little.
  bool dither = false;
  // 1 to 100: how much colour error may be traded for bytes. In frames of
  // more than 256 colours a pixel may take a close colour that lengthens
  // an LZW string, within a budget that follows the content (gif::LossBudget:
  // none in flat areas and gradients, a small floor on UI and text, most in
  // photo texture); 100 allows none. Below 100 such a frame may also be
  // coded with the global table instead of a table of its own, within the
  // same budgets (or a level per channel where a pixel has none). Frames
  // of at most 256 colours are always exact.
  int quality = kDefaultGifQuality;
  // The global colour table, when a first pass over the whole recording
  // made one (gif::RecordingPlanner); the first frame is then coded like
  // any other, with a table of its own where this one does not serve.
  // Empty: the first frame's colours become the global table.
  std::vector<gif::Rgb> globalTable;
};

// Largest side a GIF can describe.
inline constexpr int32_t kGifMaxSide = 65535;

class GifEncoder {
 public:
  struct Rect {
    int32_t x, y, width, height;
  };

  // A frame analysed and turned into colour indices, waiting to be coded.
  // Its buffers are reused from frame to frame.
  struct Prepared {
    bool first = false;
    bool unchanged = false;       // nothing changed: one transparent pixel carries it
    Rect rect{0, 0, 0, 0};        // the part of the canvas coded
    bool someUnchanged = false;   // whether `coded` applies
    gif::PixelBytes coded;        // per rect pixel: 1 changed, 0 not
    std::vector<gif::Rgb> table;  // the colours the indices refer to
    bool localTable = false;      // written with the frame; otherwise it is the global table
    int bits = 1;                 // table size as a power of two
    int transparent = -1;         // index left transparent, or -1
    bool exact = false;           // `table` holds the coded pixels' colours, each exactly
    bool transparency = false;    // an index is kept for transparency
    bool approximate = false;     // the coder may shift colours within `budget`
    gif::PixelBytes budget;       // per rect pixel, how far its error may grow (gif::LossBudget)
    // Per rect pixel its colour as given, which approximate choices are
    // measured against (only for an approximate frame).
    std::vector<gif::Rgb, platform::DefaultInitAllocator<gif::Rgb>> source;
    gif::PixelBytes indices;  // per rect pixel
    int32_t delay = 0;
  };

  // `width` and `height` are the canvas size (1 to kGifMaxSide); `repeat` is
  // the loop count (low 16 bits, 0 for ever).
  GifEncoder(ByteSink& sink, int32_t width, int32_t height, int32_t repeat,
             GifOptions options = {});

  // Encodes one frame of the canvas size, shown for `delay` hundredths of a
  // second. False when it could not be written (or the size is wrong). On
  // return `frame` is the encoder's no more: its buffer serves the caller to
  // decode the next frame into (the encoder keeps a copy of what changed).
  bool AddFrame(platform::Image&& frame, int32_t delay);
  // Writes the trailer. False when any write failed or no frame was added.
  bool Finish();

  // AddFrame in two halves that may run on two threads, each called in
  // frame order: Prepare looks at the frames as given (what changed, which
  // colours, the indices) and Write codes what Prepare made against what a
  // viewer shows, so Write of one frame can run while the next is prepared.
  // `frame` is handed back as in AddFrame.
  bool Prepare(platform::Image&& frame, int32_t delay, Prepared& out);
  bool Write(Prepared& frame);

  // Prepare in steps, for a caller that prepares several frames at once.
  // Compare, in frame order, finds what changed against the frame before
  // and whether its colours are exact (false when the frame cannot be
  // encoded); unless the frame is `unchanged` Reduce then does the rest (a
  // palette where they are not, the indices, the budgets), on any thread
  // with a Scratch of its own, while later frames are compared and
  // reduced. Without a planned table the first frame's colours make the
  // global one, which the others' Reduce reads: a caller that reduces
  // frames at once passes `tableChosen`, which the first frame's Reduce
  // calls once the global table is made, and `awaitTable`, which a later
  // frame's calls before it reads the table (after its own palette) and
  // which must return only once `tableChosen` was called. Neither is
  // called when the table was planned. The caller keeps `frame` until its
  // Reduce has returned.
  struct Scratch {
    gif::Quantiser quantiser;
    gif::ColourMapper mapper;                    // the frame's table
    std::vector<gif::ColourMapper> bandMappers;  // and in MapAndBudget's bands after the first
    gif::PartRunner bands;
    gif::ColourMapper globalMapper;  // nearest colours of the global table
    gif::PixelBytes globalIndices, globalBudget;
  };
  bool Compare(const platform::Image& frame, int32_t delay, Prepared& out);
  void Reduce(const platform::Image& frame, Prepared& p, Scratch& scratch,
              const std::function<void()>& tableChosen = {},
              const std::function<void()>& awaitTable = {});

  // Write in steps, for a caller that codes several frames at once. Begin,
  // in frame order, does what depends on the frames before (the header,
  // what a viewer shows, the second choices) and codes the frame unless it
  // can be coded apart: then `pending` is set, and Code may run on any
  // thread with an LZW coder of its own, beside other frames' Code and
  // later frames' Begin. Emit, in frame order, writes the bytes; false
  // once any write failed. The frame and its Coding stay untouched by the
  // caller until Emit.
  struct Coding {
    std::vector<uint8_t> out;  // the frame's bytes (after the header, for the first)
    bool pending = false;      // Code is still to run
    bool useAlternates = false;
    gif::PixelBytes alternates;  // second choices, for pixels that show the same either way
  };
  void Begin(Prepared& frame, Coding& coding);
  void Code(Prepared& frame, Coding& coding, gif::LzwEncoder& lzw);
  bool Emit(Coding& coding);

 private:
  // The rectangle of pixels that differ from the previous frame; empty
  // width when none do. Fills `coded` for it, and copies the rectangle into
  // m_previous (outside it the frame is as the one before), in bands of
  // rows on several threads for a large one.
  Rect ChangedRect(const platform::Image& frame, bool& anyUnchanged, gif::PixelBytes& coded);
  // Marks the short stretches of unchanged pixels in `coded` as coded;
  // true when some long ones remain.
  static bool FillShortUnchanged(const Rect& rect, gif::PixelBytes& coded);
  // Prepare's steps. A frame in which nothing changed.
  void PrepareUnchanged(Prepared& p);
  // Keeps m_inexact in step with the frame, in frame order: a frame of at
  // most 256 colours is shown exactly, so its rectangle grows over the
  // pixels an earlier frame of many colours left inexact when its colours
  // stay exact with them; a frame of many colours leaves inexact what it
  // draws. Its answer on the frame's colours (`exact`, `table`,
  // `transparency`) is the one Reduce goes on with.
  void TrackInexact(const platform::Image& frame, Prepared& p);
  // TrackInexact's growth of an exact frame's rectangle and flags (and
  // `region`, its pixels as coded) over every inexact pixel, when the
  // colours stay exact with them; `p` is left as it was otherwise.
  void CoverInexact(const platform::Image& frame, Prepared& p, gif::Region& region);
  // Marks (`inexact`) or clears the pixels of the rectangle whose `flags`
  // are set (every pixel when `flags` is null).
  void MarkInexact(const Rect& rect, const uint8_t* flags, bool inexact);
  // The exact colours of `region` into `palette`, false when there are more
  // than 256. With exactly 256 and `transparency` asked for, the whole
  // rectangle is coded opaque instead (`region` loses its flags and
  // `transparency` is cleared) when that keeps the colours exact.
  bool CollectFrameColours(const platform::Image& frame, gif::Region& region, bool& transparency,
                           std::vector<gif::Rgb>& palette);
  // gif::CollectExactColours with at most 256, in bands of rows on several
  // threads for a large region: every frame is compared on one thread.
  bool CollectColoursInBands(const gif::Region& region, std::vector<gif::Rgb>& colours);
  // A palette of the frame's own for a frame of too many colours; short
  // unchanged stretches are coded with it (`region` loses its flags when
  // none stay transparent).
  void ReducePalette(Prepared& p, gif::Region& region, bool transparency, Scratch& scratch);
  // Which table the frame's indices refer to, its size and its transparent
  // index; the first frame's colours become the global table.
  void ChooseTable(Prepared& p, bool exact, bool transparency);
  void UseGlobalTableIfItFits(Prepared& p, bool transparency);
  // Each coded pixel's index in the frame's table and, for a frame of too
  // many colours, its loss budget; large frames in bands on several threads.
  void MapAndBudget(const gif::Region& region, bool exact, Prepared& p, Scratch& scratch);
  static constexpr size_t kBandPixels = 1 << 16;
  static constexpr size_t kMaxBands = 4;
  // How many bands of rows a frame of `pixels` is worked on in at once.
  static size_t Bands(size_t pixels);
  // Calls work(band, rowBegin, rowEnd) for `bands` bands of the `rows`
  // rows, on `runner`'s threads; each band begins at a multiple of `step`
  // rows.
  static void InBands(gif::PartRunner& runner, size_t bands, int32_t rows, int32_t step,
                      const std::function<void(size_t, int32_t, int32_t)>& work);
  // For a frame of too many colours: the global table in place of the
  // frame's own palette when every pixel stays close enough to its colour
  // in that palette; the budgets keep what is left of them.
  void UseGlobalTableIfCloseEnough(Prepared& p, const gif::Region& region, Scratch& scratch);
  void WriteHeader(std::vector<uint8_t>& out, const std::vector<gif::Rgb>& globalPalette,
                   int bits) const;
  // The coder writes its choices back into the frame's indices.
  void AppendFrame(Prepared& frame, const gif::LzwEncoder::Approximation* approximation,
                   Coding& coding, gif::LzwEncoder& lzw);
  // An exact frame with unchanged pixels, coded with short unchanged
  // stretches drawn again and with all of them transparent, each with and
  // without second choices for the coder; the smallest stays in m_out, its
  // choices in the frame's indices.
  void WriteExactBestWay(Prepared& frame, Coding& coding);
  // Whether the frame's rectangle is at most 1 / kTrialShareOf of the
  // canvas (a line typed, a prompt, a clock), where coding it four times
  // costs little.
  bool SmallEnoughToTry(const Prepared& frame) const;
  static constexpr size_t kTrialShareOf = 4;
  // Second choices against what is shown: a pixel whose colour is shown
  // already may be transparent, and an unchanged one may be drawn again;
  // unchanged stretches of at least `longUnchanged` pixels are transparent
  // first, shorter ones drawn again first.
  void PrepareChoices(Prepared& frame, size_t longUnchanged, gif::PixelBytes& alternates);
  void PrepareChoiceRows(Prepared& frame, size_t longUnchanged, gif::PixelBytes& alternates,
                         int32_t rowBegin, int32_t rowEnd) const;
  // Applies the written indices to m_display.
  void UpdateDisplay(const Prepared& frame);

  // Unchanged pixels in a row stretch at least this long are left transparent.
  static constexpr size_t kLongUnchanged = 96;

  const int32_t m_width;
  const int32_t m_height;
  const GifOptions m_options;

  // Prepare's side.
  bool m_prepareFailed = false;
  int32_t m_prepared = 0;
  platform::Image m_previous;      // the last frame given, as given
  // Per canvas pixel, 1 where what a viewer will show may differ from
  // m_previous (drawn by a frame of many colours), with their count and a
  // rectangle around them.
  gif::PixelBytes m_inexact;
  size_t m_inexactCount = 0;
  Rect m_inexactBox{0, 0, 0, 0};
  std::vector<gif::Rgb> m_compareColours;  // TrackInexact's colours
  gif::PixelBytes m_compareFlags;          // and flags
  gif::PartRunner m_compareBands;          // ChangedRect's and CollectColoursInBands' bands
  std::vector<gif::Rgb> m_bandColours[kMaxBands];  // and their colours
  std::vector<gif::Rgb> m_global;  // the global colour table (first frame's colours)
  int m_globalBits = 1;            // its size as a power of two
  Scratch m_scratch;               // Prepare's
  // The global table came with the options: it is set before any frame,
  // and Write may read it too.
  bool m_planned = false;

  // Write's side.
  ByteSink& m_sink;
  const int32_t m_repeat;
  bool m_writeFailed = false;
  int32_t m_written = 0;
  Coding m_coding;  // Write's
  std::vector<gif::Rgb, platform::DefaultInitAllocator<gif::Rgb>>
      m_display;                   // what a viewer shows now
  gif::PixelBytes m_givenIndices;  // WriteExactBestWay: the indices as prepared,
  gif::PixelBytes m_bestIndices;   // as coded the smallest way so far,
  std::vector<uint8_t> m_bestOut;  // and its bytes
  gif::ExactColours m_shown;       // the frame's table, to look shown colours up in
  gif::LzwEncoder m_lzw;           // codes what Begin codes itself, and Write's frames
  gif::PartRunner m_writeBands;    // Begin's bands of rows

  Prepared m_current;  // AddFrame's frame between its two halves
};

}  // namespace capture
