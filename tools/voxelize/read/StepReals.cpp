// A one-pass scanner over the file's bytes in blocks, so that a large file is not held
// twice; its state carries across blocks. Numbers are converted in the C locale.
#include "read/StepReals.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>

namespace
{

enum class State
{
    kBetween,
    kString,
    kComment,
    kWord,
    kNumber,
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsWordChar(char c)
{
    return IsDigit(c) || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

class Scanner
{
public:
    Scanner() : _locale(::newlocale(LC_ALL_MASK, "C", nullptr)) {}
    ~Scanner()
    {
        if (_locale != nullptr)
        {
            ::freelocale(_locale);
        }
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // False once an unbounded real is found.
    bool Feed(char c)
    {
        _line += c == '\n' ? 1 : 0;
        switch (_state)
        {
        case State::kString:
            // A doubled quote reads as a quote closing the string and one opening it again.
            _state = c == '\'' ? State::kBetween : State::kString;
            break;
        case State::kComment:
            _state = _previous == '*' && c == '/' ? State::kBetween : State::kComment;
            c = _state == State::kBetween ? '\0' : c;
            break;
        case State::kWord:
            _state = IsWordChar(c) ? State::kWord : Between(c);
            break;
        case State::kNumber:
            if (IsWordChar(c) || c == '.' || c == '+' || c == '-')
            {
                _token += c;
                break;
            }
            if (!NumberEnds())
            {
                return false;
            }
            _state = Between(c);
            break;
        case State::kBetween:
            _state = Between(c);
            break;
        }
        _previous = c;
        return true;
    }

    // The last token, at the file's end.
    bool Finish() { return _state != State::kNumber || NumberEnds(); }

    UnboundedReal found;

private:
    State Between(char c)
    {
        if (c == '\'')
        {
            return State::kString;
        }
        if (c == '*' && _previous == '/')
        {
            return State::kComment;
        }
        if (IsDigit(c) || c == '-' || c == '+')
        {
            _token.assign(1, c);
            return State::kNumber;
        }
        // Keywords, entity names (#12) and enumerations (.T.) are words.
        return IsWordChar(c) || c == '#' || c == '.' ? State::kWord : State::kBetween;
    }

    // False when the number is beyond single precision; an integer counts too, as the
    // reader takes one where a real is due.
    bool NumberEnds()
    {
        if (_locale == nullptr)
        {
            return true;
        }
        const double value = ::strtod_l(_token.c_str(), nullptr, _locale);
        if (std::fabs(value) < static_cast<double>(FLT_MAX))
        {
            return true;
        }
        found.spelt = _token;
        found.line = _line;
        return false;
    }

    locale_t _locale;
    State _state = State::kBetween;
    char _previous = '\0';
    std::string _token;
    std::size_t _line = 1;
};

struct CloseFile
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool FindUnboundedReal(const std::string& path, UnboundedReal& found)
{
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
    {
        return false;
    }
    Scanner scanner;
    char block[1 << 16];
    std::size_t got = 0;
    bool bounded = true;
    while (bounded && (got = std::fread(block, 1, sizeof block, file.get())) > 0)
    {
        for (std::size_t i = 0; i < got && bounded; ++i)
        {
            bounded = scanner.Feed(block[i]);
        }
    }
    if (bounded)
    {
        static_cast<void>(scanner.Finish()); // a number that ends the file
    }
    found = scanner.found;
    return !std::ferror(file.get());
}
