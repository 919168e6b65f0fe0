/*
 * Carries one button's request through its steps. The constructor may set the pending code at
 * once. The first failing require marks the request refused and shows its message. Clearing calls
 * build up into one closure. send does nothing after a refusal; otherwise it sets a deferred code,
 * runs the clears and sends the fragment.
 */
#include "buttonrequest.h"

#include "request/requestcycle.h"

#include <QComboBox>
#include <QLineEdit>

ButtonRequest::ButtonRequest(RequestCycle &cycle, int code, CodeAt at)
    : m_cycle(cycle)
    , m_code(code)
    , m_at(at)
{
    if (m_at == CodeFirst)
        m_cycle.setPendingCommand(m_code);
}

ButtonRequest &ButtonRequest::require(bool ok, const QString &refusal, const std::function<void()> &onRefusal)
{
    // Once refused, later checks are skipped, so only the first failing check's message is shown.
    if (m_refused || ok)
        return *this;
    m_refused = true;
    if (onRefusal)
        onRefusal();
    m_cycle.inform(refusal);
    return *this;
}

ButtonRequest &ButtonRequest::clearing(QComboBox *list)
{
    // Each new closure calls the earlier one first, so controls are cleared in the order they were
    // added.
    m_clear = [previous = m_clear, list] {
        if (previous)
            previous();
        list->setCurrentIndex(-1);
    };
    return *this;
}

ButtonRequest &ButtonRequest::clearing(QLineEdit *box, const QString &text)
{
    m_clear = [previous = m_clear, box, text] {
        if (previous)
            previous();
        box->setText(text);
    };
    return *this;
}

bool ButtonRequest::send(const std::function<QString()> &fragment)
{
    if (m_refused)
        return false;
    if (m_at == CodeOnSend)
        m_cycle.setPendingCommand(m_code);
    if (m_clear)
        m_clear();
    return m_cycle.sendRequest(fragment());
}
