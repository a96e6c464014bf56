#include "patch/JsonWriter.h"
#include "patch/JsonReader.h"
#include "patch/Patch.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kt
{
namespace
{
// Shortens a printed number: trailing zeros of the fraction go (one digit stays
// after the point), and the exponent loses its plus sign and leading zeros (a
// zero exponent goes entirely).
std::string shortenNumber (const std::string& text)
{
    std::string mantissa = text;
    std::string exponent;

    const auto e = text.find_first_of ("eE");
    if (e != std::string::npos)
    {
        mantissa = text.substr (0, e);
        std::string digits = text.substr (e + 1);
        bool negative = false;
        if (! digits.empty() && (digits[0] == '-' || digits[0] == '+'))
        {
            negative = digits[0] == '-';
            digits.erase (0, 1);
        }
        const auto firstNonZero = digits.find_first_not_of ('0');
        if (firstNonZero != std::string::npos)
            exponent = std::string ("e") + (negative ? "-" : "") + digits.substr (firstNonZero);
    }

    const auto point = mantissa.find ('.');
    if (point != std::string::npos)
    {
        auto last = mantissa.find_last_not_of ('0');
        if (last == point)
            last = point + 1 < mantissa.size() ? point + 1 : point;
        mantissa.erase (last + 1);
    }

    return mantissa + exponent;
}

std::string printed (double value, int decimals, bool scientific)
{
    // to_chars ignores the process locale and rounds like printf.
    char buffer[512];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value,
                                       scientific ? std::chars_format::scientific : std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0.0";
    return std::string (buffer, result.ptr);
}

void writeText (std::string& out, const juce::String& text)
{
    out += '"';
    const char* p = text.toRawUTF8();
    for (; *p != 0; ++p)
    {
        const auto c = static_cast<unsigned char> (*p);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default:
                if (c < 32)
                {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
                else
                {
                    out += static_cast<char> (c);
                }
                break;
        }
    }
    out += '"';
}

void newLine (std::string& out, bool multiLine, int indent)
{
    if (multiLine)
    {
        out += "\r\n";
        out.append (static_cast<size_t> (indent), ' ');
    }
}

// The shortest text that reads back as exactly this number.
std::string exactly (double value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return shortenNumber (std::string (buffer, result.ptr));
}
} // namespace

std::string jsonNumberText (double value, int maxDecimalPlaces)
{
    // JSON has no infinity and no NaN, and null would make the document unreadable as a patch:
    // the largest number stands for infinity (the reader clamps it with a warning), 0 for NaN.
    if (std::isnan (value))
        return "0.0";
    if (std::isinf (value))
        value = std::copysign (std::numeric_limits<double>::max(), value);

    const auto magnitude = std::abs (value);

    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        auto text = shortenNumber (printed (value, maxDecimalPlaces > 0 ? maxDecimalPlaces : 15, true));
        // Rounded to fewer digits, a number next to the largest one would read back as infinity.
        if (magnitude > 1.0e308)
        {
            double back = 0.0;
            const auto read = std::from_chars (text.data(), text.data() + text.size(), back);
            if (read.ec != std::errc() || ! std::isfinite (back))
                text = exactly (value);
        }
        return text;
    }

    if (static_cast<double> (static_cast<int> (value)) == value)
        return printed (value, 1, false);

    int places = maxDecimalPlaces;
    if (places <= 0)
    {
        if (magnitude < 1.0)
            places = magnitude >= 1.0e-1 ? 16 : magnitude >= 1.0e-2 ? 17 : magnitude >= 1.0e-3 ? 18 : magnitude >= 1.0e-4 ? 19 : 20;
        else if (magnitude < 1.0e3)
            places = magnitude < 1.0e1 ? 15 : magnitude < 1.0e2 ? 14 : 13;
        else
            places = magnitude < 1.0e4 ? 12 : magnitude < 1.0e5 ? 11 : 10;
    }

    const auto text = shortenNumber (printed (value, places, false));
    // Rounded up to a million, the number would be written in the other form the next time.
    double back = 0.0;
    std::from_chars (text.data(), text.data() + text.size(), back);
    if (std::abs (back) >= 1.0e6)
        return jsonNumberText (back, maxDecimalPlaces);
    return text;
}

void writeJson (std::string& out, const juce::var& value, bool multiLine, int maxDecimalPlaces, int indent)
{
    if (value.isString())
    {
        writeText (out, value.toString());
    }
    else if (value.isVoid())
    {
        out += "null";
    }
    else if (value.isUndefined())
    {
        out += "undefined";
    }
    else if (value.isBool())
    {
        out += static_cast<bool> (value) ? "true" : "false";
    }
    else if (value.isDouble())
    {
        out += jsonNumberText (static_cast<double> (value), maxDecimalPlaces);
    }
    else if (value.isInt() || value.isInt64())
    {
        out += std::to_string (static_cast<juce::int64> (value));
    }
    else if (auto* array = value.getArray())
    {
        out += '[';
        if (! array->isEmpty())
        {
            for (int i = 0; i < array->size(); ++i)
            {
                if (i > 0)
                    out += multiLine ? "," : ", ";
                newLine (out, multiLine, indent + 2);
                writeJson (out, array->getReference (i), multiLine, maxDecimalPlaces, indent + 2);
            }
            newLine (out, multiLine, indent);
        }
        out += ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        // An empty object still opens a line of its own in the multi-line form.
        const auto& props = object->getProperties();
        out += '{';
        if (multiLine)
            out += "\r\n";
        for (int i = 0; i < props.size(); ++i)
        {
            if (multiLine)
                out.append (static_cast<size_t> (indent + 2), ' ');
            writeText (out, props.getName (i).toString());
            out += ": ";
            writeJson (out, props.getValueAt (i), multiLine, maxDecimalPlaces, indent + 2);
            if (i < props.size() - 1)
                out += multiLine ? ",\r\n" : ", ";
            else if (multiLine)
                out += "\r\n";
        }
        if (multiLine)
            out.append (static_cast<size_t> (indent), ' ');
        out += '}';
    }
    else
    {
        out += value.toString().toStdString();
    }
}

juce::String toJsonLine (const juce::var& value)
{
    std::string out;
    writeJson (out, value, false, 15);
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}

namespace
{
constexpr int patchTextDecimals = 4;

// The value the framework's JSON reader gives back for what writeJson wrote of `value` with the
// patch text's decimals. False for what the writer puts down as text the reader refuses
// (undefined, methods, binary data, a member without a name).
bool readBackAsWritten (const juce::var& value, juce::var& out)
{
    if (value.isString() || value.isVoid() || value.isBool())
    {
        out = value.isBool() ? juce::var (static_cast<bool> (value)) : value;
        return true;
    }
    if (value.isDouble())
    {
        // The writer's own rounding; the reader turns the text back into the nearest double, as
        // from_chars does.
        const auto text = jsonNumberText (static_cast<double> (value), patchTextDecimals);
        double back = 0.0;
        std::from_chars (text.data(), text.data() + text.size(), back);
        out = back;
        return true;
    }
    if (value.isInt() || value.isInt64())
    {
        // The reader keeps 32 bits when the magnitude fits in 31.
        const auto n = static_cast<juce::int64> (value);
        const auto magnitude = n < 0 ? static_cast<juce::uint64> (0) - static_cast<juce::uint64> (n) : static_cast<juce::uint64> (n);
        out = (magnitude >> 31) != 0 ? juce::var (n) : juce::var (static_cast<int> (n));
        return true;
    }
    if (const auto* array = value.getArray())
    {
        juce::Array<juce::var> copied;
        copied.ensureStorageAllocated (array->size());
        for (const auto& item : *array)
        {
            juce::var element;
            if (! readBackAsWritten (item, element))
                return false;
            copied.add (std::move (element));
        }
        out = std::move (copied);
        return true;
    }
    if (auto* object = value.getDynamicObject())
    {
        auto* copied = new juce::DynamicObject();
        out = juce::var (copied);
        const auto& props = object->getProperties();
        for (int i = 0; i < props.size(); ++i)
        {
            juce::var element;
            if (props.getName (i).isNull() || ! readBackAsWritten (props.getValueAt (i), element))
                return false;
            copied->setProperty (props.getName (i), std::move (element));
        }
        return true;
    }
    return false;
}
} // namespace

juce::var patchTextCopy (const juce::var& document)
{
    // The reader takes only an object or an array as a whole document.
    if (document.getDynamicObject() == nullptr && document.getArray() == nullptr)
        return {};
    juce::var copy;
    if (readBackAsWritten (document, copy))
        return copy;
    return juce::JSON::parse (toJsonText (document));
}

juce::String toJsonText (const juce::var& document)
{
    std::string out;
    out.reserve (4096);
    writeJson (out, document, true, patchTextDecimals);
    // Indentation can make a patch near the reader's limit longer than the reader takes: such a
    // patch is written on one line, with the same numbers.
    if (out.size() > jsonLimits::maxDocumentBytes)
    {
        out.clear();
        writeJson (out, document, false, patchTextDecimals);
    }
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}
} // namespace kt
