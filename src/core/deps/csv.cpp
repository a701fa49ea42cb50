/*
 * Splits CSV text into rows, one per record; a row is empty when its record cannot be parsed or is
 * not valid UTF-8. CsvReader keeps a position in the text: rows() skips blank lines and asks
 * record() for the fields of one record. When that fails it rewinds to the record's start and
 * drops only up to the next line feed, so one malformed line does not swallow the lines after it.
 * A field may be quoted, with a doubled quote for a literal one, and a quoted field may span
 * lines.
 */
#include "core/deps/csv.hpp"

#include "core/util/utf8.hpp"

namespace mivora::deps {
namespace {

class CsvReader {
public:
    // Keeps only a view, so the text must outlive the reader, which read_csv ensures.
    explicit CsvReader(std::string_view text) : text_(text) {}

    std::vector<CsvRow> rows() {
        std::vector<CsvRow> out;
        while (pos_ < text_.size()) {
            // An empty line produces no row at all.
            if (at_line_break()) {
                skip_line_break();
                continue;
            }
            const std::size_t start = pos_;
            CsvRow row = record();
            // Validity is checked on the record's raw bytes, quotes included.
            if (row && !utf8::is_valid(text_.substr(start, pos_ - start))) row.reset();
            if (!row) {
                // Only the physical line that went wrong is lost, even when a
                // quote was left open.
                pos_ = start;
                // Leaves the position on the line feed, which the skip_line_break call below
                // consumes.
                skip_rest_of_line();
            }
            // A failed record still takes a place in the output, as an empty row.
            out.push_back(std::move(row));
            skip_line_break();
        }
        return out;
    }

private:
    bool at_line_break() const {
        // A lone '\r' is not a line break and stays part of the field.
        return text_[pos_] == '\n' || (text_[pos_] == '\r' && pos_ + 1 < text_.size() &&
                                       text_[pos_ + 1] == '\n');
    }

    void skip_line_break() {
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    }

    void skip_rest_of_line() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }

    // Stops on the line break that ends the record, or at the end of the text.
    CsvRow record() {
        std::vector<std::string> fields;
        for (;;) {
            std::string field;
            // A field that opens with a quote is read by quoted_field; a quote anywhere else fails
            // the record.
            if (pos_ < text_.size() && text_[pos_] == '"') {
                if (!quoted_field(field)) return std::nullopt;
            } else {
                while (pos_ < text_.size() && text_[pos_] != ',' && !at_line_break()) {
                    if (text_[pos_] == '"') return std::nullopt;
                    field += text_[pos_++];
                }
            }
            fields.push_back(std::move(field));
            // A comma always starts another field, so "a,b," gives "a", "b" and "".
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            // Only the end of the text or a line break may follow the last field.
            if (pos_ == text_.size() || at_line_break()) return fields;
            return std::nullopt;  // text after a closing quote
        }
    }

    bool quoted_field(std::string& field) {
        // Skips the opening quote; line breaks inside the quotes are kept in the field.
        ++pos_;
        for (;;) {
            // A quote never closed fails the record.
            if (pos_ >= text_.size()) return false;
            const char c = text_[pos_++];
            if (c != '"') {
                field += c;
                continue;
            }
            // A doubled quote is one literal quote: "say ""hi""" reads as say "hi".
            if (pos_ < text_.size() && text_[pos_] == '"') {
                field += '"';
                ++pos_;
                continue;
            }
            return true;
        }
    }

    std::string_view text_;
    // Index into text_ of the next unread byte; every method advances it.
    std::size_t pos_ = 0;
};

}  // namespace

std::vector<CsvRow> read_csv(std::string_view text) { return CsvReader(text).rows(); }

}  // namespace mivora::deps
