/*
 * Turns file names into hyphen-separated safe names, and joins one with a module path and a fresh
 * id to form a storage key.
 */
#include "storagename.h"

#include "ids.h"

namespace wendox {

namespace {

// White space as JavaScript's \s reads it.
bool isWhiteSpace(char16_t c)
{
    switch (c) {
    case u'\t':
    case u'\n':
    case 0x0B:
    case 0x0C:
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool becomesHyphen(char16_t c)
{
    // The hyphen is itself in this list, so an existing hyphen next to a replaced character merges
    // into one: "a -b" gives "a-b".
    static constexpr QStringView unsafe = u"#%&{}\\<>*?/$!\"':@+`|=-";
    return isWhiteSpace(c) || unsafe.contains(QChar(c));
}

} // namespace

QString sanitizeStorageName(QStringView name)
{
    QString out;
    out.reserve(name.size());
    // Leading and trailing runs are kept as one hyphen each, so " a " gives "-a-", and an empty
    // name gives an empty string.
    for (const QChar c : name) {
        if (!becomesHyphen(c.unicode()))
            out += c;
        else if (!out.endsWith(u'-'))
            out += u'-';
    }
    return out;
}

QString makeStorageKey(QStringView modulePath, QStringView fileName)
{
    return modulePath.toString() + u'/' + newId() + u'-' + sanitizeStorageName(fileName);
}

} // namespace wendox
