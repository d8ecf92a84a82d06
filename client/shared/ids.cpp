#include "ids.h"

#include <QRandomGenerator>
#include <QVarLengthArray>

namespace wendox {

static_assert(idAlphabet.size() == 64, "each character must carry exactly six random bits");

QString newId()
{
    return randomId(idLength);
}

QString randomId(int length)
{
    if (length <= 0)
        return {};
    QVarLengthArray<quint32, 32> words(length);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString id(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        // 64 divides 2^32, so the low six bits are uniform: no modulo bias.
        id[i] = idAlphabet[words[i] & 63];
    }
    return id;
}

} // namespace wendox
