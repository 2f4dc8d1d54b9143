// The Windows formatter: %d %i %u %x %X %c %s %% with the '-' and '0' flags, a width and a
// precision; 'l' is accepted and changes nothing, since every integer argument is int-sized.
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/kernel.h"

namespace win {
namespace {

// Formats text into a buffer of fixed size without overrunning it. wsprintf packs its arguments
// and calls wvsprintf, which copies plain characters and, for each conversion, reads flags, width
// and precision, builds the body as a string and then pads it. All output passes through Output,
// which drops what does not fit, so parsing goes on to the end of the format even when the buffer
// is full.
class Output {
  public:
    Output(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}
    void Put(char c) {
        // One place stays reserved for the terminator: a buffer of 4 given "hello" holds "hel".
        if (size_ > 0 && used_ + 1 < size_) {
            buffer_[used_++] = c;
        }
    }
    void Put(const std::string& text) {
        for (char c : text) {
            Put(c);
        }
    }
    // Returns the number of characters stored, not the length the full text would have had. With a
    // size of zero the buffer is not touched.
    int Finish() {
        if (size_ > 0) {
            buffer_[used_] = '\0';
        }
        return static_cast<int>(used_);
    }

  private:
    char* buffer_;
    std::size_t size_;
    std::size_t used_ = 0;
};

std::string Digits(unsigned long value, unsigned base, bool upper) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // The body runs at least once, so that zero gives "0" and not an empty string.
    do {
        text.insert(text.begin(), symbols[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

void PutSign(Output& out, bool negative) {
    if (negative) {
        out.Put('-');
    }
}

}  // namespace

int wvsprintf(char* buffer, std::size_t size, const char* format, std::va_list args) {
    if (buffer == nullptr || format == nullptr) {
        return -1;
    }
    Output out(buffer, size);
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        bool left = false;
        bool zero = false;
        // Leading zeros are taken as flags before the width is read, so "%08d" means zero padding
        // with width 8.
        for (;; ++p) {
            if (*p == '-') {
                left = true;
            } else if (*p == '0') {
                zero = true;
            } else {
                break;
            }
        }
        std::size_t width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + static_cast<std::size_t>(*p - '0');
            // The cap keeps the padding strings small and the multiplication from overflowing.
            if (width > 4096) {
                return -1;
            }
            ++p;
        }
        // Tells "%.s", which has precision 0 and prints nothing, from "%s", which prints the whole
        // string.
        bool havePrecision = false;
        std::size_t precision = 0;
        if (*p == '.') {
            havePrecision = true;
            ++p;
            while (*p >= '0' && *p <= '9') {
                precision = precision * 10 + static_cast<std::size_t>(*p - '0');
                if (precision > 4096) {
                    return -1;
                }
                ++p;
            }
        }
        if (*p == 'l') {
            ++p;
        }
        std::string body;
        bool negative = false;
        bool numeric = true;
        switch (*p) {
            case 'd':
            case 'i': {
                const int value = va_arg(args, int);
                // Negating in the wider type lets the smallest int be turned positive where long
                // is wider than int.
                const long wide = value;
                negative = wide < 0;
                body = Digits(static_cast<unsigned long>(wide < 0 ? -wide : wide), 10, false);
                break;
            }
            case 'u':
                body = Digits(va_arg(args, unsigned), 10, false);
                break;
            case 'x':
                body = Digits(va_arg(args, unsigned), 16, false);
                break;
            case 'X':
                body = Digits(va_arg(args, unsigned), 16, true);
                break;
            case 'c':
                numeric = false;
                body.assign(1, static_cast<char>(va_arg(args, int)));
                break;
            case 's': {
                numeric = false;
                const char* text = va_arg(args, const char*);
                // The whole string is copied before the precision cuts it, so the argument must be
                // terminated even when a precision is given. The cut applies to "(null)" as well.
                body = text == nullptr ? "(null)" : text;
                if (havePrecision && body.size() > precision) {
                    body.resize(precision);
                }
                break;
            }
            case '%':
                numeric = false;
                body = "%";
                break;
            // Also reached when the format ends right after '%', which keeps the loop from
            // stepping past the terminator. The text so far is terminated before the error is
            // returned.
            default:
                out.Finish();
                return -1;
        }
        // Precision sets a minimum number of digits and leaves the sign out: "%.3d" turns -5 into
        // "-005".
        if (numeric && havePrecision && body.size() < precision) {
            body.insert(0, precision - body.size(), '0');
        }
        // The sign counts towards the width. For -42, "%05d" has length 3 and pad 2 and gives
        // "-0042", with the sign ahead of the zeros; "%5d" puts two spaces before the sign. '-'
        // wins over '0'.
        const std::size_t length = (negative ? 1 : 0) + body.size();
        const std::size_t pad = width > length ? width - length : 0;
        if (left) {
            PutSign(out, negative);
            out.Put(body);
            out.Put(std::string(pad, ' '));
        } else if (zero && numeric) {
            PutSign(out, negative);
            out.Put(std::string(pad, '0'));
            out.Put(body);
        } else {
            out.Put(std::string(pad, ' '));
            PutSign(out, negative);
            out.Put(body);
        }
    }
    return out.Finish();
}

// The size counts the terminator, as it does in wvsprintf.
int wsprintf(char* buffer, std::size_t size, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int result = wvsprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

}  // namespace win
