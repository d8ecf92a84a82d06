/*
 * Tests the fixed-point Decimal<P> template and its aliases Money, Rate, Quantity and Percent,
 * using hand-written tables and a GMP big-integer reference. Each Decimal is checked through its
 * signed 64-bit count of units, where Money has two places. The reference computes every result
 * exactly as an mpz_class, rounds it with roundedQuotient, and turns it into the expected unit
 * count, or into invalid when it leaves ±(2^63−1). The random sweeps use fixed seeds, and a
 * failing case prints its inputs, places and rounding mode so it can be replayed. Parsing,
 * rounding, overflow, invalid propagation and JSON reading and writing each get their own slot.
 */
#include "decimal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>
#include <gmpxx.h>
#include <limits>
#include <random>
#include <string>

using namespace wendox;
using namespace Qt::StringLiterals;

namespace wendox {
// Lives in namespace wendox so QCOMPARE finds it by argument-dependent lookup when it prints a
// mismatch. QTest takes ownership of the heap copy, and an invalid value prints as "(invalid)"
// instead of empty text.
template <int P>
char *toString(const Decimal<P> &value)
{
    return qstrdup(value.isValid() ? qPrintable(value.toString()) : "(invalid)");
}
} // namespace wendox

namespace {

// The tests treat ±maxUnits as the whole valid range; the 64-bit minimum is never a valid unit
// count.
constexpr qint64 maxUnits = std::numeric_limits<qint64>::max();

// ---- big-number reference -------------------------------------------------

mpz_class big(qint64 v)
{
    // Goes through decimal text, which holds every qint64 exactly, including both ends of the
    // range.
    return mpz_class(std::to_string(v), 10);
}

// Exact 10^e. e is cast to unsigned long, so callers must pass e ≥ 0, and every caller here
// negates or picks its exponent so that it does.
mpz_class pow10(int e)
{
    mpz_class r;
    mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(e));
    return r;
}

// n / d rounded by the rule; d != 0.
mpz_class roundedQuotient(const mpz_class &n, const mpz_class &d, Rounding rounding)
{
    mpz_class q, r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    if (r == 0)
        return q;
    const int direction = sgn(n) * sgn(d);
    const int half = cmp(mpz_class(abs(r) * 2), mpz_class(abs(d)));
    bool up = false;
    switch (rounding) {
    case Rounding::HalfUp:
        up = half >= 0;
        break;
    case Rounding::HalfEven:
        up = half > 0 || (half == 0 && mpz_odd_p(q.get_mpz_t()));
        break;
    case Rounding::TowardZero:
        break;
    }
    return up ? mpz_class(q + direction) : q;
}

// The value Decimal must produce for an exact result, or nothing when it overflows.
std::optional<qint64> expected(const mpz_class &v)
{
    // Any magnitude past maxUnits is an overflow, and that includes −2^63.
    if (abs(v) > big(maxUnits))
        return std::nullopt;
    // The range check above guarantees the digits fit in a qint64.
    return static_cast<qint64>(std::stoll(v.get_str()));
}

template <int P>
std::optional<qint64> actual(Decimal<P> d)
{
    // Invalid maps to nullopt, so it compares equal to an overflow expectation from expected().
    return d.isValid() ? std::optional<qint64>(d.units()) : std::nullopt;
}

QString describe(std::optional<qint64> v)
{
    return v ? QString::number(*v) : QStringLiteral("(invalid)");
}

// Unit counts spread over every magnitude, with the edges of the range.
qint64 randomUnits(std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> pick(0, 39);
    const int k = pick(rng);
    if (k == 0)
        return maxUnits;
    if (k == 1)
        return -maxUnits;
    if (k == 2)
        return 0;
    const int digits = k % 20; // 0..19 digits
    std::uniform_int_distribution<quint64> any;
    quint64 v = any(rng);
    // At 19 digits no limit is applied, and the full random word is used before masking.
    if (digits < 19) {
        quint64 limit = 1;
        for (int i = 0; i < digits; ++i)
            limit *= 10;
        v %= limit;
    }
    // Clearing the top bit keeps s in [0, 2^63−1], so negating it can never produce the 64-bit
    // minimum.
    v &= static_cast<quint64>(maxUnits);
    const auto s = static_cast<qint64>(v);
    return (any(rng) & 1) != 0 ? -s : s;
}

Rounding randomRounding(std::mt19937_64 &rng)
{
    return static_cast<Rounding>(std::uniform_int_distribution<int>(0, 2)(rng));
}

const char *roundingName(Rounding r)
{
    switch (r) {
    case Rounding::HalfUp:
        return "HalfUp";
    case Rounding::HalfEven:
        return "HalfEven";
    case Rounding::TowardZero:
        return "TowardZero";
    }
    // Reached only for a value outside the three named cases.
    return "?";
}

// Checks every operation on places A and B with results at R against the reference.
template <int A, int B, int R>
void compareWithReference(std::mt19937_64 &rng, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        const qint64 ua = randomUnits(rng);
        const qint64 ub = randomUnits(rng);
        const Rounding mode = randomRounding(rng);
        const auto a = Decimal<A>::fromUnits(ua);
        const auto b = Decimal<B>::fromUnits(ub);
        // Addition and subtraction are only exercised between equal places, so b's unit count is
        // reused at A places as b2.
        const auto b2 = Decimal<A>::fromUnits(ub);
        const QString context = QStringLiteral("a=%1 (%2 places) b=%3 (%4 places) -> %5 places, %6")
                                    .arg(ua)
                                    .arg(A)
                                    .arg(ub)
                                    .arg(B)
                                    .arg(R)
                                    .arg(QLatin1String(roundingName(mode)));

        // QFAIL returns only from this lambda, so every call below is followed by a
        // currentTestFailed() check that leaves the function at the first mismatch.
        auto check = [&](const char *what, std::optional<qint64> got, std::optional<qint64> want) {
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("%1 %2: got %3, expected %4")
                                     .arg(QLatin1String(what), context, describe(got), describe(want))));
        };

        check("add", actual(a + b2), expected(big(ua) + big(ub)));
        if (QTest::currentTestFailed())
            return;
        check("subtract", actual(a - b2), expected(big(ua) - big(ub)));
        if (QTest::currentTestFailed())
            return;
        // The scalar factor stays within ±1000, so the edge units above still reach overflow on
        // both sides.
        const qint64 n = std::uniform_int_distribution<qint64>(-1000, 1000)(rng);
        check("times", actual(a * n), expected(big(ua) * big(n)));
        if (QTest::currentTestFailed())
            return;

        const mpz_class product = big(ua) * big(ub);
        // A product of unit counts has A+B places. It is widened exactly, or divided by 10^(A+B−R)
        // with rounding. Example at 2,2,2: 2.50 × 19.99 gives 250 × 1999 = 499750 at 4 places;
        // 499750 / 100 = 4997.5, which HalfUp rounds to 4998, or 49.98.
        const mpz_class wantProduct = R >= A + B ? mpz_class(product * pow10(R - A - B))
                                                 : roundedQuotient(product, pow10(A + B - R), mode);
        check("multiply", actual(multiply<R>(a, b, mode)), expected(wantProduct));
        if (QTest::currentTestFailed())
            return;

        std::optional<qint64> wantQuotient;
        // With ub = 0 the expectation stays nullopt, so division by zero must give invalid.
        if (ub != 0) {
            // ua/10^A ÷ ub/10^B expressed in units of 10^−R is ua·10^(R+B−A)/ub. When e is
            // negative, the power moves to the divisor so the division stays integral. Example A =
            // 2, B = 4, R = 2 gives e = 4.
            const int e = R + B - A;
            wantQuotient = expected(e >= 0 ? roundedQuotient(big(ua) * pow10(e), big(ub), mode)
                                           : roundedQuotient(big(ua), big(ub) * pow10(-e), mode));
        }
        check("divide", actual(divide<R>(a, b, mode)), wantQuotient);
        if (QTest::currentTestFailed())
            return;

        // Rescaling is exact when widening and rounded by mode when narrowing.
        const mpz_class wantRescaled =
            R >= A ? mpz_class(big(ua) * pow10(R - A)) : roundedQuotient(big(ua), pow10(A - R), mode);
        check("rescale", actual(a.template rescaled<R>(mode)), expected(wantRescaled));
        if (QTest::currentTestFailed())
            return;

        // Text written is text read, and it is the reference's digits.
        check("text round trip", actual(Decimal<A>::fromString(a.toString())), ua);
        if (QTest::currentTestFailed())
            return;
        // Builds the reference text: the digits are zero-padded to at least A+1, and the point is
        // placed A digits from the end. Example ua = −5, A = 2: "5" becomes "005", then "0.05",
        // then "-0.05". With A = 0 no point is written.
        mpz_class magnitude = abs(big(ua));
        std::string digits = magnitude.get_str();
        if (A > 0) {
            if (digits.size() <= static_cast<std::size_t>(A))
                digits.insert(0, static_cast<std::size_t>(A) + 1 - digits.size(), '0');
            digits.insert(digits.size() - static_cast<std::size_t>(A), ".");
        }
        if (ua < 0)
            digits.insert(0, "-");
        QCOMPARE(a.toString(), QString::fromStdString(digits));
    }
}

// Random decimal texts, parsed at P places, against the reference.
template <int P>
void parseAgainstReference(std::mt19937_64 &rng, int rounds)
{
    // Texts have 1 to 30 digits, with the point anywhere, including either end, so ".5" and "5."
    // forms occur. An exponent from −30 to 30 and a minus sign are each added half the time.
    // Leading zeros are allowed.
    std::uniform_int_distribution<int> digitCount(1, 30);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> exponentPick(-30, 30);
    for (int i = 0; i < rounds; ++i) {
        const Rounding mode = randomRounding(rng);
        const int count = digitCount(rng);
        std::string mantissa;
        for (int k = 0; k < count; ++k)
            mantissa += static_cast<char>('0' + digit(rng));
        const int point = std::uniform_int_distribution<int>(0, count)(rng);
        const bool hasExponent = (rng() & 1) != 0;
        const int exponent = hasExponent ? exponentPick(rng) : 0;
        const bool negative = (rng() & 1) != 0;
        std::string text = (negative ? "-" : "") + mantissa.substr(0, static_cast<std::size_t>(point)) + "." +
                           mantissa.substr(static_cast<std::size_t>(point));
        if (hasExponent)
            text += "e" + std::to_string(exponent);

        // value = mantissa × 10^(exponent - fraction digits); in units × 10^P.
        mpz_class m(mantissa, 10);
        if (negative)
            m = -m;
        // The unit count is mantissa·10^shift. Example "12.5e1" at P = 2: count = 3, point = 2 and
        // exponent = 1 give shift = 1 − 1 + 2 = 2, so 125·100 = 12500 units, which is 125.00.
        const int shift = exponent - (count - point) + P;
        std::optional<qint64> wantExact;
        std::optional<qint64> wantRounded;
        if (shift >= 0) {
            wantExact = wantRounded = expected(m * pow10(shift));
        } else {
            wantRounded = expected(roundedQuotient(m, pow10(-shift), mode));
            // An exact parse must succeed only when no nonzero digit is cut off; otherwise
            // wantExact stays nullopt and the parse without a mode must fail.
            if (mpz_divisible_p(m.get_mpz_t(), pow10(-shift).get_mpz_t()))
                wantExact = wantRounded;
        }
        const QString qtext = QString::fromStdString(text);
        if (actual(Decimal<P>::fromString(qtext)) != wantExact)
            QFAIL(qPrintable(QStringLiteral("exact parse of %1 at %2 places: got %3, expected %4")
                                 .arg(qtext)
                                 .arg(P)
                                 .arg(describe(actual(Decimal<P>::fromString(qtext))), describe(wantExact))));
        if (actual(Decimal<P>::fromString(qtext, mode)) != wantRounded)
            QFAIL(qPrintable(
                QStringLiteral("%1 parse of %2 at %3 places: got %4, expected %5")
                    .arg(QLatin1String(roundingName(mode)), qtext)
                    .arg(P)
                    .arg(describe(actual(Decimal<P>::fromString(qtext, mode))), describe(wantRounded))));
    }
}

QByteArray jsonText(const QJsonValue &value)
{
    // A document holds only an array or an object, so the value is wrapped in a one-element array;
    // writeJson strips the brackets again.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

QJsonValue jsonRead(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).array().at(0);
}

} // namespace

class TestDecimal : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void rounding_data();
    void rounding();
    void multiplyAndDivide_data();
    void multiplyAndDivide();
    void overflowAndInvalid();
    void percent_data();
    void percent();
    void readJson_data();
    void readJson();
    void writeJson_data();
    void writeJson();
    void jsonSumOfTenthsIsExact();
    void matchesBigNumberReference();
    void jsonRoundTripProperty();
};

void TestDecimal::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("exact");  // Money's text, or empty when refused
    QTest::addColumn<QString>("halfUp"); // with Rounding::HalfUp

    QTest::newRow("plain") << u"12.34"_s << u"12.34"_s << u"12.34"_s;
    QTest::newRow("white space and sign") << u"  -12.3 "_s << u"-12.30"_s << u"-12.30"_s;
    QTest::newRow("plus sign") << u"+5"_s << u"5.00"_s << u"5.00"_s;
    QTest::newRow("leading point") << u".5"_s << u"0.50"_s << u"0.50"_s;
    QTest::newRow("trailing point") << u"5."_s << u"5.00"_s << u"5.00"_s;
    QTest::newRow("exponent") << u"1e3"_s << u"1000.00"_s << u"1000.00"_s;
    QTest::newRow("negative exponent") << u"1.5E-1"_s << u"0.15"_s << u"0.15"_s;
    QTest::newRow("extra zeros are exact") << u"7.25000"_s << u"7.25"_s << u"7.25"_s;
    QTest::newRow("half rounds away") << u"0.125"_s << QString() << u"0.13"_s;
    QTest::newRow("negative half rounds away") << u"-0.125"_s << QString() << u"-0.13"_s;
    QTest::newRow("below half") << u"0.124999"_s << QString() << u"0.12"_s;
    QTest::newRow("half a cent below zero") << u"-0.005"_s << QString() << u"-0.01"_s;
    QTest::newRow("rounds to zero") << u"-0.004"_s << QString() << u"0.00"_s;
    QTest::newRow("many leading zeros") << u"000000000000000000000012.5"_s << u"12.50"_s << u"12.50"_s;
    // The largest accepted text is maxUnits at two places, and one cent more is refused even with
    // rounding.
    QTest::newRow("largest") << u"92233720368547758.07"_s << u"92233720368547758.07"_s
                             << u"92233720368547758.07"_s;
    QTest::newRow("one past largest") << u"92233720368547758.08"_s << QString() << QString();
    QTest::newRow("most negative") << u"-92233720368547758.07"_s << u"-92233720368547758.07"_s
                                   << u"-92233720368547758.07"_s;
    // −2^63 cents fits a qint64 but is still refused.
    QTest::newRow("64-bit minimum is out") << u"-92233720368547758.08"_s << QString() << QString();
    // HalfUp pushes the last digit past maxUnits, so the rounded parse fails too.
    QTest::newRow("rounding up overflows") << u"92233720368547758.075"_s << QString() << QString();
    QTest::newRow("huge exponent") << u"1e999999999"_s << QString() << QString();
    // The tiny value is not exact, yet it rounds to zero.
    QTest::newRow("tiny exponent") << u"1e-999999999"_s << QString() << u"0.00"_s;
    // Zero times any power is zero, so the huge exponent must not be treated as an overflow.
    QTest::newRow("zero with huge exponent") << u"0e999999"_s << u"0.00"_s << u"0.00"_s;
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("only sign") << u"-"_s << QString() << QString();
    QTest::newRow("only point") << u"."_s << QString() << QString();
    QTest::newRow("grouping") << u"1,234.50"_s << QString() << QString();
    QTest::newRow("two points") << u"1.2.3"_s << QString() << QString();
    QTest::newRow("two signs") << u"--1"_s << QString() << QString();
    QTest::newRow("bare exponent") << u"1e"_s << QString() << QString();
    QTest::newRow("words") << u"abc"_s << QString() << QString();
    QTest::newRow("currency sign") << u"$5"_s << QString() << QString();
    QTest::newRow("non-ASCII digits") << QStringLiteral("\u0661\u0662") << QString() << QString();
    QTest::newRow("infinity") << u"Infinity"_s << QString() << QString();
}

void TestDecimal::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, exact);
    QFETCH(QString, halfUp);
    QCOMPARE(Money::fromString(text).toString(), exact);
    QCOMPARE(Money::fromString(text).isValid(), !exact.isEmpty());
    QCOMPARE(Money::fromString(text, Rounding::HalfUp).toString(), halfUp);
}

void TestDecimal::rounding_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("halfUp");
    QTest::addColumn<QString>("halfEven");
    QTest::addColumn<QString>("towardZero");

    // HalfEven looks at the cent digit that is kept: 2.6750 has odd 7 and goes up to 2.68, while
    // 2.6650 below has even 6 and stays at 2.66.
    QTest::newRow("half after odd") << u"2.6750"_s << u"2.68"_s << u"2.68"_s << u"2.67"_s;
    QTest::newRow("half after even") << u"2.6650"_s << u"2.67"_s << u"2.66"_s << u"2.66"_s;
    QTest::newRow("negative half after odd") << u"-2.6750"_s << u"-2.68"_s << u"-2.68"_s << u"-2.67"_s;
    QTest::newRow("negative half after even") << u"-2.6650"_s << u"-2.67"_s << u"-2.66"_s << u"-2.66"_s;
    QTest::newRow("just below half") << u"2.6749"_s << u"2.67"_s << u"2.67"_s << u"2.67"_s;
    QTest::newRow("just above half") << u"2.6751"_s << u"2.68"_s << u"2.68"_s << u"2.67"_s;
    QTest::newRow("negative just above half") << u"-2.6751"_s << u"-2.68"_s << u"-2.68"_s << u"-2.67"_s;
    // HalfEven sends half a cent to 0.00 because 0 is even.
    QTest::newRow("half a cent") << u"0.0050"_s << u"0.01"_s << u"0.00"_s << u"0.00"_s;
    QTest::newRow("minus half a cent") << u"-0.0050"_s << u"-0.01"_s << u"0.00"_s << u"0.00"_s;
    QTest::newRow("carry into dollars") << u"9.9950"_s << u"10.00"_s << u"10.00"_s << u"9.99"_s;
    QTest::newRow("already cents") << u"-3.2100"_s << u"-3.21"_s << u"-3.21"_s << u"-3.21"_s;
}

void TestDecimal::rounding()
{
    QFETCH(QString, rate);
    QFETCH(QString, halfUp);
    QFETCH(QString, halfEven);
    QFETCH(QString, towardZero);
    const Rate value = Rate::fromString(rate);
    QVERIFY(value.isValid());
    QCOMPARE(value.rescaled<2>(Rounding::HalfUp).toString(), halfUp);
    QCOMPARE(value.rescaled<2>(Rounding::HalfEven).toString(), halfEven);
    QCOMPARE(value.rescaled<2>(Rounding::TowardZero).toString(), towardZero);
    // roundToCents must agree with HalfUp on every row.
    QCOMPARE(roundToCents(value).toString(), halfUp);
    // Widening is exact and comes back unchanged.
    QCOMPARE(roundToCents(value).rescaled<4>(Rounding::TowardZero).rescaled<2>(Rounding::TowardZero),
             roundToCents(value));
}

void TestDecimal::multiplyAndDivide_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("productHalfUp");
    QTest::addColumn<QString>("productTowardZero");
    QTest::addColumn<QString>("quotientHalfUp");

    // Quantity × rate -> money, money ÷ quantity -> money.
    QTest::newRow("line amount") << u"2.5"_s << u"19.99"_s << u"49.98"_s << u"49.97"_s << u"0.13"_s;
    // −3 × 0.3333 = −0.9999, so HalfUp reaches −1.00 and toward zero gives −0.99. −3 ÷ 0.3333 =
    // −9.0009… gives −9.00.
    QTest::newRow("negative quantity") << u"-3"_s << u"0.3333"_s << u"-1.00"_s << u"-0.99"_s << u"-9.00"_s;
    QTest::newRow("eighth") << u"1"_s << u"8"_s << u"8.00"_s << u"8.00"_s << u"0.13"_s;
    QTest::newRow("third") << u"10"_s << u"3"_s << u"30.00"_s << u"30.00"_s << u"3.33"_s;
    QTest::newRow("two thirds negative") << u"-2"_s << u"3"_s << u"-6.00"_s << u"-6.00"_s << u"-0.67"_s;
    QTest::newRow("both negative") << u"-0.0001"_s << u"-0.5"_s << u"0.00"_s << u"0.00"_s << u"0.00"_s;
    // Dividing by zero gives invalid, which prints as empty text.
    QTest::newRow("by zero") << u"1"_s << u"0"_s << u"0.00"_s << u"0.00"_s << QString();
    // 123456789.1234 ÷ 1000 = 123456.7891234, which rounds to 123456.79.
    QTest::newRow("large exact") << u"123456789.1234"_s << u"1000"_s << u"123456789123.40"_s
                                 << u"123456789123.40"_s << u"123456.79"_s;
}

void TestDecimal::multiplyAndDivide()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, productHalfUp);
    QFETCH(QString, productTowardZero);
    QFETCH(QString, quotientHalfUp);
    const Quantity qa = Quantity::fromString(a);
    const Rate rb = Rate::fromString(b);
    QVERIFY(qa.isValid() && rb.isValid());
    QCOMPARE(multiply<2>(qa, rb, Rounding::HalfUp).toString(), productHalfUp);
    QCOMPARE(multiply<2>(qa, rb, Rounding::TowardZero).toString(), productTowardZero);
    QCOMPARE(divide<2>(qa, rb, Rounding::HalfUp).toString(), quotientHalfUp);
}

void TestDecimal::overflowAndInvalid()
{
    const Money largest = Money::fromUnits(maxUnits);
    const Money one = Money::fromString(u"0.01");

    QVERIFY(!(largest + one).isValid());
    QVERIFY(!(-largest - one).isValid()); // the 64-bit minimum is never a value
    QVERIFY(!Money::fromUnits(std::numeric_limits<qint64>::min()).isValid());
    QCOMPARE((-largest).units(), -maxUnits);
    QCOMPARE((-largest).abs(), largest);
    QVERIFY(!(largest * 2).isValid());
    QVERIFY(!(largest * -2).isValid());
    // fromInteger scales by 100 at two places, so maxUnits / 10 overflows.
    QVERIFY(!Money::fromInteger(maxUnits / 10).isValid());
    QCOMPARE(Money::fromInteger(-12).toString(), u"-12.00"_s);
    QVERIFY(!multiply<2>(largest, Quantity::fromString(u"1.0001"), Rounding::HalfUp).isValid());
    QVERIFY(!divide<2>(largest, Quantity::fromString(u"0.5"), Rounding::HalfUp).isValid());
    QVERIFY(!largest.rescaled<4>(Rounding::HalfUp).isValid());

    // An invalid value spreads through a whole sum and compares as unordered.
    Money total;
    // The invalid term in the middle must make the total invalid, even though a valid term follows
    // it.
    for (const Money m : {one, Money::invalid(), one})
        total += m;
    QVERIFY(!total.isValid());
    // Like NaN, an invalid value is neither less, greater nor equal in any ordering. Yet == treats
    // two invalid values as equal, which is what the QCOMPARE below relies on.
    QVERIFY(!(total < one) && !(total > one) && !(total <= one) && !(total >= one));
    QVERIFY(total != one);
    QCOMPARE(total, Money::invalid());
    // Multiplying by zero does not revive an invalid value.
    QVERIFY(!(total * 0).isValid());
    QVERIFY(total.toString().isEmpty());
    QVERIFY(!total.toJson());
    QVERIFY(!multiply<2>(total, Rate::fromString(u"1"), Rounding::HalfUp).isValid());

    // Integers in a variant are exact, whatever their size; too large ones are refused.
    QCOMPARE(Money::fromVariant(QVariant(qint64(9007199254740993))).toString(), u"9007199254740993.00"_s);
    QVERIFY(!Money::fromVariant(QVariant(std::numeric_limits<quint64>::max())).isValid());
    // maxUnits read as a whole number needs ×100 and overflows.
    QVERIFY(!Money::fromVariant(QVariant(maxUnits)).isValid());
    QVERIFY(!Money::fromVariant(QVariant(true)).isValid());

    QVERIFY(one < Money::fromString(u"0.02"));
    // A default Money is a valid zero, not invalid.
    QVERIFY(-one < Money());
    QCOMPARE(Money() - one, -one);
}

void TestDecimal::percent_data()
{
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("share"); // HalfUp; empty when the percentage is refused

    QTest::newRow("eighth") << u"12.5"_s << u"10.00"_s << u"1.25"_s;
    QTest::newRow("third") << u"33.33"_s << u"100.00"_s << u"33.33"_s;
    // 12.5% of 0.10 is 0.0125, which rounds to 0.01.
    QTest::newRow("rounded share") << u"12.5"_s << u"0.10"_s << u"0.01"_s;
    QTest::newRow("negative amount") << u"12.5"_s << u"-0.10"_s << u"-0.01"_s;
    QTest::newRow("none") << u"0"_s << u"99.99"_s << u"0.00"_s;
    QTest::newRow("all") << u"100"_s << u"99.99"_s << u"99.99"_s;
    // Percentages outside 0 to 100, or with more than two places, are refused, and of() on a
    // refused percentage prints empty.
    QTest::newRow("above 100") << u"100.01"_s << u"1.00"_s << QString();
    QTest::newRow("below 0") << u"-0.01"_s << u"1.00"_s << QString();
    QTest::newRow("three places") << u"12.345"_s << u"1.00"_s << QString();
}

void TestDecimal::percent()
{
    QFETCH(QString, percent);
    QFETCH(QString, amount);
    QFETCH(QString, share);
    const Percent p = Percent::fromString(percent);
    QCOMPARE(p.isValid(), !share.isEmpty());
    QCOMPARE(p.of(Money::fromString(amount), Rounding::HalfUp).toString(), share);
}

void TestDecimal::readJson_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("exact");  // Money's text, or empty when refused
    QTest::addColumn<QString>("halfUp"); // with Rounding::HalfUp

    QTest::newRow("tenth") << QJsonValue(0.1) << u"0.10"_s << u"0.10"_s;
    // 0.1 reads as exact while 0.1 + 0.2 does not, so the reading does not follow a double's
    // binary value. Only a rounded read accepts the sum.
    QTest::newRow("binary noise") << QJsonValue(0.1 + 0.2) << QString() << u"0.30"_s;
    QTest::newRow("1e15 cents") << QJsonValue(1e13) << u"10000000000000.00"_s << u"10000000000000.00"_s;
    // 15 significant digits are read, but 16 are refused even with rounding.
    QTest::newRow("15 digits") << QJsonValue(9999999999999.99) << u"9999999999999.99"_s
                               << u"9999999999999.99"_s;
    QTest::newRow("16 digits") << QJsonValue(12345678901234.56) << QString() << QString();
    QTest::newRow("past 2^53") << QJsonValue(9007199254740993.0) << QString() << QString();
    QTest::newRow("negative") << QJsonValue(-1234.5) << u"-1234.50"_s << u"-1234.50"_s;
    QTest::newRow("negative zero") << QJsonValue(-0.0) << u"0.00"_s << u"0.00"_s;
    QTest::newRow("integer") << QJsonValue(qint64(42)) << u"42.00"_s << u"42.00"_s;
    QTest::newRow("huge") << QJsonValue(1e300) << QString() << QString();
    // A tiny double is not exact but rounds to zero.
    QTest::newRow("tiny") << QJsonValue(1e-300) << QString() << u"0.00"_s;
    QTest::newRow("infinity") << QJsonValue(std::numeric_limits<double>::infinity()) << QString()
                              << QString();
    QTest::newRow("numeric text") << QJsonValue(u"12.50"_s) << u"12.50"_s << u"12.50"_s;
    QTest::newRow("long numeric text is exact")
        << QJsonValue(u"12345678901234567.89"_s) << u"12345678901234567.89"_s << u"12345678901234567.89"_s;
    QTest::newRow("text") << QJsonValue(u"abc"_s) << QString() << QString();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString() << QString();
    QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << QString() << QString();
    QTest::newRow("bool") << QJsonValue(true) << QString() << QString();
}

void TestDecimal::readJson()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, exact);
    QFETCH(QString, halfUp);
    QCOMPARE(Money::fromJson(value).toString(), exact);
    QCOMPARE(Money::fromJson(value, Rounding::HalfUp).toString(), halfUp);
    // A variant holding the same double or text reads the same.
    const QVariant variant = value.isDouble() ? QVariant(value.toDouble()) : value.toVariant();
    QCOMPARE(Money::fromVariant(variant).toString(), exact);
}

void TestDecimal::writeJson_data()
{
    QTest::addColumn<QString>("money");
    QTest::addColumn<bool>("written");

    QTest::newRow("cents") << u"1234.56"_s << true;
    QTest::newRow("negative") << u"-0.07"_s << true;
    QTest::newRow("zero") << u"0"_s << true;
    QTest::newRow("1e15 cents") << u"10000000000000"_s << true;
    QTest::newRow("15 digits") << u"-9999999999999.99"_s << true;
    // 9e16 has one significant digit, so it is written although it is longer than 15 digits.
    QTest::newRow("round but huge") << u"90000000000000000"_s << true;
    // 16 or more significant digits are not written, and toJson returns nothing for them.
    QTest::newRow("16 digits") << u"12345678901234.56"_s << false;
    QTest::newRow("largest") << u"92233720368547758.07"_s << false;
}

void TestDecimal::writeJson()
{
    QFETCH(QString, money);
    QFETCH(bool, written);
    const Money m = Money::fromString(money);
    QVERIFY(m.isValid());
    QCOMPARE(m.fitsJson(), written);
    const auto json = m.toJson();
    QCOMPARE(json.has_value(), written);
    if (!written)
        return;
    // The JSON text names exactly this decimal, and reading it gives it back.
    const QByteArray text = jsonText(*json);
    // The number's own text must parse exactly back to m, without rounding.
    const QByteArray number = text.mid(1, text.size() - 2);
    QCOMPARE(Money::fromString(QString::fromLatin1(number)), m);
    QCOMPARE(Money::fromJson(jsonRead(text)), m);
}

void TestDecimal::jsonSumOfTenthsIsExact()
{
    const Money sum = Money::fromJson(QJsonValue(0.1)) + Money::fromJson(QJsonValue(0.2));
    QCOMPARE(sum.toString(), u"0.30"_s);
    // The sum is written in its shortest form, not with binary noise.
    QCOMPARE(jsonText(*sum.toJson()), QByteArray("[0.3]"));
    QCOMPARE(Money::fromJson(jsonRead("[0.3]")), sum);
    // The same through quantities and rates read from a service answer.
    const auto line = QJsonDocument::fromJson(R"({"quantity": 3, "rate": 0.1})").object();
    QCOMPARE(multiply<2>(Quantity::fromJson(line.value(u"quantity")), Rate::fromJson(line.value(u"rate")),
                         Rounding::HalfUp)
                 .toString(),
             u"0.30"_s);
}

void TestDecimal::matchesBigNumberReference()
{
    // The fixed seed makes every sweep repeat exactly.
    std::mt19937_64 rng(20240305);
    // The place combinations include 0 and 9 places, R both above and below A+B, and division
    // whose exponent e goes negative.
    compareWithReference<2, 2, 2>(rng, 20000);
    compareWithReference<4, 4, 2>(rng, 20000);
    compareWithReference<2, 4, 2>(rng, 20000);
    compareWithReference<4, 2, 4>(rng, 20000);
    compareWithReference<2, 2, 4>(rng, 20000);
    compareWithReference<0, 9, 9>(rng, 20000);
    compareWithReference<9, 0, 0>(rng, 20000);
    compareWithReference<9, 9, 9>(rng, 20000);
    compareWithReference<0, 0, 9>(rng, 20000);
    // compareWithReference returns early without ending the slot, so the parse sweep is skipped
    // here once a reference check has failed.
    if (QTest::currentTestFailed())
        return;
    parseAgainstReference<0>(rng, 20000);
    parseAgainstReference<2>(rng, 20000);
    parseAgainstReference<4>(rng, 20000);
    parseAgainstReference<9>(rng, 20000);
}

void TestDecimal::jsonRoundTripProperty()
{
    // Every value of up to 15 significant digits, whatever its magnitude,
    // survives JSON text; 16 or 17 significant digits are refused.
    std::mt19937_64 rng(53);
    for (int i = 0; i < 50000; ++i) {
        const int significant = std::uniform_int_distribution<int>(1, 17)(rng);
        // Significant digits plus trailing zeros never exceed 18, so |units| stays below maxUnits,
        // which has 19 digits.
        const int zeros = std::uniform_int_distribution<int>(0, 18 - significant)(rng);
        qint64 units = std::uniform_int_distribution<qint64>(1, 9)(rng);
        for (int k = 1; k < significant; ++k)
            units = units * 10 + std::uniform_int_distribution<qint64>(0, 9)(rng);
        // Turning a final 0 into 1, as in 120 to 121, keeps exactly `significant` significant
        // digits before the zeros are appended.
        if (significant > 1 && units % 10 == 0)
            units += 1; // keep exactly `significant` significant digits
        for (int k = 0; k < zeros; ++k)
            units *= 10;
        if ((rng() & 1) != 0)
            units = -units;
        const Money m = Money::fromUnits(units);
        const auto json = m.toJson();
        // A value must be written exactly when it has at most 15 significant digits, and a written
        // value must read back unchanged.
        if (json.has_value() != (significant <= 15))
            QFAIL(qPrintable(u"%1: written %2"_s.arg(m.toString()).arg(json.has_value())));
        if (json && Money::fromJson(jsonRead(jsonText(*json))) != m)
            QFAIL(qPrintable(u"%1 came back as %2"_s.arg(
                m.toString(), Money::fromJson(jsonRead(jsonText(*json))).toString())));
    }
}

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
