#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "text/fontset.hpp"

// Shaping, for the files of this folder only: a text cut into runs of one
// font each, shaped by libraqm (HarfBuzz for the glyphs, FriBidi for the
// order), and measured. The line layout (layout.cpp) measures with it; the
// drawing (draw.cpp) shapes each line with it.

namespace tarnwick::text {

// Languages that choose between the regional forms of Han characters.
enum class HanLang { none, ja, ko, zh };

inline const char* lang_name(HanLang l) {
    switch (l) {
        case HanLang::ja:
            return "ja";
        case HanLang::ko:
            return "ko";
        case HanLang::zh:
            return "zh-cn";
        case HanLang::none:
            break;
    }
    return "";
}

inline bool is_han_like(char32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF);
}

// Pieces shaped at once when measuring: long enough to keep the cost of each
// shaping call small, short enough that the shaper's per-run work stays small.
constexpr std::size_t kShapeChunkBytes = 2048;
// Pieces at most this long are remembered with their width.
constexpr std::size_t kMaxCachedBytes = 64;
constexpr std::size_t kMaxCacheEntries = 200000;

class Shaper {
  public:
    // Characters already in `undrawable` (from an earlier part of the same
    // layout) are not added again.
    Shaper(FontSet::Impl& fonts, const std::string& text, std::vector<char32_t>* undrawable)
        : fonts_(fonts), text_(text), undrawable_(undrawable) {
        if (undrawable_ != nullptr) {
            seen_.insert(undrawable_->begin(), undrawable_->end());
        }
    }

    // Takes the direction and the language of Han characters from the start
    // of the paragraph [p0, p1): its first strongly directed character, and
    // kana or hangul among its first few thousand bytes.
    void set_paragraph(std::size_t p0, std::size_t p1) {
        p1 = std::min(p1, p0 + 4096);
        lang_ = HanLang::none;
        rtl_ = false;
        bool strong = false;
        bool han = false;
        for (std::size_t i = p0; i < p1;) {
            std::size_t len = 1;
            const char32_t cp = decode(text_, i, len);
            i += len;
            if (!strong) {
                const auto dir = u_charDirection(static_cast<UChar32>(cp));
                if (dir == U_LEFT_TO_RIGHT) {
                    strong = true;
                } else if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC) {
                    strong = true;
                    rtl_ = true;
                }
            }
            if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF)) {
                lang_ = HanLang::ja;
            } else if (lang_ == HanLang::none &&
                       ((cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0x1100 && cp <= 0x11FF) ||
                        (cp >= 0x3130 && cp <= 0x318F))) {
                lang_ = HanLang::ko;
            }
            han = han || is_han_like(cp);
            if (strong && lang_ == HanLang::ja) {
                break;
            }
        }
        if (lang_ == HanLang::none && han) {
            lang_ = HanLang::zh;
        }
    }
    bool rtl() const { return rtl_; }

    // Splits [b, e) into runs of one font each, recording undrawable
    // characters. Returns whether any character is undrawable.
    bool itemise(std::size_t b, std::size_t e, std::vector<FontRun>& runs) {
        runs.clear();
        bool missing = false;
        int prev_face = 0;
        for (std::size_t i = b; i < e;) {
            std::size_t len = 1;
            const char32_t cp = decode(text_, i, len);
            int face = 0;
            if (i > b && (joins_previous(cp) || is_invisible(cp)) && prev_face >= 0 &&
                (is_invisible(cp) || fonts_.has(prev_face, cp))) {
                face = prev_face;
                if (fonts_.recording) {
                    fonts_.note_drawn(face, cp);  // a joiner or a mark the font must keep
                }
            } else if (is_invisible(cp)) {
                face = prev_face >= 0 ? prev_face : 0;
            } else {
                bool emoji = is_emoji_presentation(cp);
                if (!emoji && i + len < e) {
                    std::size_t next_len = 1;
                    emoji = decode(text_, i + len, next_len) == 0xFE0F;
                }
                face = face_for(cp, emoji);
                if (face < 0) {
                    missing = true;
                    note_undrawable(cp);
                    face = 0;  // shows the primary font's missing-glyph mark
                } else if (fonts_.recording) {
                    fonts_.note_drawn(face, cp);
                }
            }
            if (!runs.empty() && runs.back().face == face) {
                runs.back().end = i + len;
            } else {
                runs.push_back(FontRun{i, i + len, face});
            }
            prev_face = face;
            i += len;
        }
        return missing;
    }

    // Shapes [b, e) in visual order, in the paragraph's direction. Each
    // glyph's cluster is the byte offset of its character from b.
    raqm_glyph_t* shape(std::size_t b, std::size_t e, std::size_t& count) {
        count = 0;
        last_missing_ = itemise(b, e, runs_);
        rq_.reset(raqm_create());
        if (!rq_ || e <= b) {
            return nullptr;
        }
        // Handed over as code points: the shaper's UTF-8 entry maps every
        // glyph's position back to bytes from the start of the text, which
        // costs time in the square of the piece's length.
        codepoints_.clear();
        offsets_.clear();
        std::vector<std::size_t> run_starts;  // code point index of each run
        std::size_t next_run = 0;
        for (std::size_t i = b; i < e;) {
            while (next_run < runs_.size() && runs_[next_run].begin <= i) {
                run_starts.push_back(codepoints_.size());
                ++next_run;
            }
            std::size_t len = 1;
            codepoints_.push_back(static_cast<std::uint32_t>(decode(text_, i, len)));
            offsets_.push_back(static_cast<std::uint32_t>(i - b));
            i += len;
        }
        raqm_t* rq = rq_.get();
        if (!raqm_set_text(rq, codepoints_.data(), codepoints_.size()) ||
            !raqm_set_par_direction(rq, rtl_ ? RAQM_DIRECTION_RTL : RAQM_DIRECTION_LTR)) {
            return nullptr;
        }
        for (std::size_t r = 0; r < runs_.size() && r < run_starts.size(); ++r) {
            const std::size_t start = run_starts[r];
            const std::size_t stop =
                r + 1 < run_starts.size() ? run_starts[r + 1] : codepoints_.size();
            raqm_set_freetype_face_range(rq,
                                         fonts_.faces[static_cast<std::size_t>(runs_[r].face)].face,
                                         start, stop - start);
        }
        if (!raqm_layout(rq)) {
            return nullptr;
        }
        raqm_glyph_t* glyphs = raqm_get_glyphs(rq, &count);
        for (std::size_t k = 0; glyphs != nullptr && k < count; ++k) {
            glyphs[k].cluster = glyphs[k].cluster < offsets_.size()
                                    ? offsets_[glyphs[k].cluster]
                                    : static_cast<std::uint32_t>(e - b);
        }
        return glyphs;
    }

    // The advance of a shaped glyph in 26.6 pixels at the text's size.
    long long advance(const raqm_glyph_t& g) const { return scaled(g.x_advance, g.ftface); }
    long long scaled(int v, FT_Face face) const {
        const Face& f = face_of(face);
        return f.scale == 1.0 ? v : std::llround(v * f.scale);
    }
    const Face& face_of(FT_Face face) const {
        for (const Face& f : fonts_.faces) {
            if (f.face == face) {
                return f;
            }
        }
        return fonts_.faces[0];
    }

    // The width of [b, e) in 26.6 pixels, shaped as one piece.
    long long width(std::size_t b, std::size_t e) {
        if (e <= b) {
            return 0;
        }
        const bool cacheable = e - b <= kMaxCachedBytes;
        if (cacheable) {
            key_.assign(text_, b, e - b);
            const auto found = fonts_.measured.find(key_);
            if (found != fonts_.measured.end()) {
                if (found->second.undrawable) {
                    itemise(b, e, runs_);  // notes them for this text
                }
                return found->second.width;
            }
        }
        long long sum = 0;
        bool missing = false;
        for (std::size_t s = b; s < e;) {
            const std::size_t stop = piece_end(s, e);
            std::size_t count = 0;
            const raqm_glyph_t* glyphs = shape(s, stop, count);
            missing = missing || last_missing_;
            for (std::size_t k = 0; k < count; ++k) {
                sum += advance(glyphs[k]);
            }
            s = stop;
        }
        if (cacheable) {
            if (fonts_.measured.size() >= kMaxCacheEntries) {
                fonts_.measured.clear();
            }
            fonts_.measured.emplace(key_, FontSet::Impl::Measured{sum, missing});
        }
        return sum;
    }

    // Advances (26.6 pixels) of the clusters of [b, e): pairs of the
    // cluster's end and its advance, clusters being user-perceived
    // characters (a base with its marks, an emoji sequence, a flag).
    void cluster_advances(std::size_t b, std::size_t e,
                          std::vector<std::pair<std::size_t, long long>>& out) {
        out.clear();
        for (std::size_t s = b; s < e;) {
            const std::size_t stop = piece_end(s, e);
            if (!simple_advances(s, stop, out)) {
                shaped_advances(s, stop, out);
            }
            s = stop;
        }
    }

    // Text of letters that need no shaping (Latin, Greek, Cyrillic without
    // combining marks) drawn with the primary font: each character is a
    // cluster, and its advance is measured once per font set. Returns false,
    // adding nothing, for any other text.
    bool simple_advances(std::size_t s, std::size_t e,
                         std::vector<std::pair<std::size_t, long long>>& out) {
        for (std::size_t i = s; i < e; ++i) {
            const auto c = static_cast<unsigned char>(text_[i]);
            if (c >= 0xD6 || c == 0xCC || c == 0xCD) {  // U+0590 on, or U+0300..U+036F
                return false;
            }
        }
        const std::size_t first = out.size();
        for (std::size_t i = s; i < e;) {
            std::size_t len = 1;
            const char32_t cp = decode(text_, i, len);
            if (fonts_.face_for(cp, false, "") != 0) {
                out.resize(first);
                return false;
            }
            out.emplace_back(i + len, fonts_.primary_advance(cp));
            i += len;
        }
        return true;
    }

    void shaped_advances(std::size_t s, std::size_t e,
                         std::vector<std::pair<std::size_t, long long>>& out) {
        std::vector<long long> at(e - s, 0);
        std::size_t count = 0;
        const raqm_glyph_t* glyphs = shape(s, e, count);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t pos = glyphs[k].cluster;
            if (pos < at.size()) {
                at[pos] += advance(glyphs[k]);
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        UText* ut = utext_openUTF8(nullptr, text_.data() + s, static_cast<int64_t>(e - s), &status);
        UBreakIterator* it = fonts_.clusters.get();
        ubrk_setUText(it, ut, &status);
        std::size_t prev = 0;
        long long sum = 0;
        if (U_SUCCESS(status)) {
            for (int32_t pos = ubrk_next(it); pos != UBRK_DONE; pos = ubrk_next(it)) {
                const auto end = static_cast<std::size_t>(pos);
                for (std::size_t k = prev; k < end && k < at.size(); ++k) {
                    sum += at[k];
                }
                out.emplace_back(s + end, sum);
                sum = 0;
                prev = end;
            }
        }
        utext_close(ut);
        if (prev < e - s) {  // only if the break iterator failed
            for (std::size_t k = prev; k < at.size(); ++k) {
                sum += at[k];
            }
            out.emplace_back(e, sum);
        }
    }

    // Where the piece of [s, e) to shape next ends: at most kShapeChunkBytes
    // on, moved back to the start of a character that begins a cluster (a
    // space, or a character that joins nothing before it).
    std::size_t piece_end(std::size_t s, std::size_t e) const {
        if (e - s <= kShapeChunkBytes) {
            return e;
        }
        std::size_t stop = s + kShapeChunkBytes;
        while (stop > s && is_continuation(text_[stop])) {
            --stop;
        }
        for (std::size_t k = stop; k > s + kShapeChunkBytes / 2;) {
            std::size_t len = 1;
            if (!is_continuation(text_[k]) && !joins_previous(decode(text_, k, len))) {
                return k;
            }
            --k;
        }
        return stop > s ? stop : e;
    }

    int face_for(char32_t cp, bool emoji) {
        // In Chinese, Japanese or Korean text, characters the primary font
        // lacks come from the font made for that language where it has them.
        if (!emoji && cp >= 0x1100 && lang_ != HanLang::none) {
            const std::uint64_t key = (static_cast<std::uint64_t>(lang_) << 32) | cp;
            const auto found = han_faces_.find(key);
            if (found != han_faces_.end()) {
                return found->second;
            }
            const int face = fonts_.has(0, cp) ? 0 : fonts_.fallback(cp, false, lang_name(lang_));
            han_faces_.emplace(key, face);
            return face;
        }
        return fonts_.face_for(cp, emoji, "");
    }

  private:
    static bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

    void note_undrawable(char32_t cp) {
        if (undrawable_ != nullptr && seen_.insert(cp).second) {
            undrawable_->push_back(cp);
        }
    }

    FontSet::Impl& fonts_;
    const std::string& text_;
    std::vector<char32_t>* undrawable_;
    std::unordered_set<char32_t> seen_;
    HanLang lang_ = HanLang::none;
    bool rtl_ = false;
    bool last_missing_ = false;
    std::vector<FontRun> runs_;
    std::vector<std::uint32_t> codepoints_;
    std::vector<std::uint32_t> offsets_;
    RaqmPtr rq_;
    std::string key_;
    std::unordered_map<std::uint64_t, int> han_faces_;
};

inline int to_pixels(long long v26_6) {
    return static_cast<int>(std::min<long long>((v26_6 + 63) / 64, INT32_MAX));
}

}  // namespace tarnwick::text
