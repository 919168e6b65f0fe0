#pragma once
// The steps that a panel button takes to send one request: the code of the reply it awaits, the
// checks that refuse with a message (nothing sent, nothing cleared), the controls that the reply
// will fill (emptied just before the send), and the send through the request cycle.
//
//     ButtonRequest(m_cycle, ReadCode, ButtonRequest::CodeFirst)
//         .require(p >= 0, ChooseChannelText)
//         .clearing(box)
//         .send([&] { return readFragment(reg + p); });
//
// CodeFirst sets the code at once, so a refusal leaves it set; CodeOnSend sets it only when every
// check passed, so a refusal leaves the code of the earlier request. The first failing check
// refuses; the later ones are not looked at, and the fragment is never built.

#include <QString>
#include <functional>

class QComboBox;
class QLineEdit;
class RequestCycle;

class ButtonRequest
{
public:
    enum CodeAt { CodeFirst, CodeOnSend };

    ButtonRequest(RequestCycle &cycle, int code, CodeAt at);

    // Refuses with `refusal` unless `ok`; `onRefusal` runs just before the message.
    ButtonRequest &require(bool ok, const QString &refusal, const std::function<void()> &onRefusal = {});
    // Before the send: the list loses its selection; the box takes `text`.
    ButtonRequest &clearing(QComboBox *list);
    ButtonRequest &clearing(QLineEdit *box, const QString &text = QStringLiteral(" "));
    // Sets the code (CodeOnSend), clears, builds the fragment and sends it after the station text.
    // True when the frame went out.
    bool send(const std::function<QString()> &fragment);

private:
    RequestCycle &m_cycle;
    int m_code;
    CodeAt m_at;
    bool m_refused = false;
    std::function<void()> m_clear;
};
