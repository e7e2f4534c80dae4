// Amounts and numbers from the backend's texts.
#include "harness.h"

#include "api/money.h"
#include "api/record_values.h"

using namespace vx;

// Reads one text as cents and as a whole number and holds the two results against each other, then
// repeats the reading with an exponent appended.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    const auto cents = centsFromUnitText(text);
    const auto whole = wholeNumberFromText(text);
    // "12.34" gives 1234 cents, and 1234 / 100 is 12, the whole number.
    if (cents && (!whole || *whole != *cents / 100))
        fuzz::fail(QStringLiteral("cents and whole number disagree on ") + text);
    // The same amount in exponent form reads the same, to the cent.
    const QString plain = text.trimmed();
    // A text that already has an exponent would get a second one, as in "1e2e0", and no longer be
    // a number.
    if (!plain.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
        if (centsFromUnitText(plain + QStringLiteral("e0")) != cents)
            fuzz::fail(QStringLiteral("exponent form changes the cents of ") + text);
        // "12.34e-2" is 0.1234, so its 12 cents equal the whole number 12.
        if (centsFromUnitText(plain + QStringLiteral("e-2")) != whole)
            fuzz::fail(QStringLiteral("a hundredth of ") + text + QStringLiteral(" is not its whole number"));
    }
    (void)currencyKey(text);
    (void)decimalFromText(text);
    (void)integerFromText(text);
    (void)numberValue(decimalFromText(text).value_or(0.0));
    return 0;
}
