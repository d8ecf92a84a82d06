// The register's address codec: any query text (filter_{column}, search,
// page, size) opens a state, and that state written to an address and opened
// again is the same state. Each filter text also comes back through its own
// encoding.

#include "registerstate.h"

#include <cstdint>

namespace {

using namespace wendox;

QList<RegisterColumn> columns()
{
    RegisterColumn name = RegisterColumn::make(QStringLiteral("name"), QStringLiteral("Name"));
    RegisterColumn status = RegisterColumn::make(QStringLiteral("status"), QStringLiteral("Status"));
    RegisterColumn amount = RegisterColumn::make(QStringLiteral("amount"), QStringLiteral("Amount"));
    amount.filterKind = RegisterFilterKind::NumberRange;
    RegisterColumn due = RegisterColumn::make(QStringLiteral("due"), QStringLiteral("Due"));
    due.filterKind = RegisterFilterKind::DateRange;
    due.format = RegisterCellFormat::Date;
    RegisterColumn id = RegisterColumn::make(QStringLiteral("id"), QStringLiteral("Id"));
    id.filterable = false;
    RegisterColumn search = RegisterColumn::make(QStringLiteral("search"), QStringLiteral("Search"));
    search.multiValue = true;
    search.fields = {QStringLiteral("name"), QStringLiteral("status")};
    return {name, status, amount, due, id, search};
}

RegisterOptions options()
{
    RegisterOptions o;
    o.tableKey = QStringLiteral("fuzz");
    o.searchColumn = QStringLiteral("search");
    o.defaultSorting = {{QStringLiteral("name"), false}};
    return o;
}

// A search of white space filters nothing and is not written.
RegisterState normalised(RegisterState state)
{
    if (state.search.trimmed().isEmpty())
        state.search.clear();
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QList<RegisterColumn> registerColumns = columns();
    static const RegisterOptions registerOptions = options();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Qt's address decoding turns the noncharacters U+FFFE and U+FFFF into
    // replacement characters: no text holds them, and the codec is not the
    // place to keep them.
    for (const QChar c : text)
        if (c.isNonCharacter())
            return 0;

    const RegisterState opened = registerStateFromAddress(QUrlQuery(text), registerColumns, registerOptions);
    QUrlQuery written(text);
    writeRegisterAddress(written, opened, registerOptions);
    const RegisterState again = registerStateFromAddress(written, registerColumns, registerOptions);
    if (normalised(again) != normalised(opened))
        __builtin_trap();

    for (const RegisterColumn &column : registerColumns) {
        const RegisterFilter filter = decodeAddressFilter(column.id, text, &column);
        const RegisterFilter back = decodeAddressFilter(column.id, encodeAddressFilter(filter), &column);
        if (back != filter)
            __builtin_trap();
    }
    return 0;
}
