/*
 * Keeps up to three passes over the slide numbers: the one before, the one shown, and the next
 * once peek() or a step past the end shuffles it. A single position indexes the first two joined,
 * so stepping back crosses into the earlier pass. Moving on from the end of a pass rolls the three
 * along and drops the oldest.
 */
#include "ShowOrder.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {
std::seed_seq systemSeed() {
    std::random_device source;
    // Four draws from the system source seed the 64-bit generator.
    return std::seed_seq{source(), source(), source(), source()};
}
} // namespace

ShowOrder::ShowOrder() {
    std::seed_seq seed = systemSeed();
    m_random.seed(seed);
}

ShowOrder::ShowOrder(quint64 seed) : m_random(seed) {}

void ShowOrder::clear() {
    m_before.clear();
    m_pass.clear();
    m_next.clear();
    m_position = 0;
}

void ShowOrder::begin(qsizetype count, qint32 first) {
    clear();
    if (count <= 0)
        return;
    m_pass.resize(count);
    std::iota(m_pass.begin(), m_pass.end(), 0);
    // The named slide is swapped to the front, clamped into range, and only the rest are shuffled,
    // so it comes first.
    std::swap(m_pass[0], m_pass[std::clamp<qsizetype>(first, 0, count - 1)]);
    std::shuffle(m_pass.begin() + 1, m_pass.end(), m_random);
}

QList<qint32> ShowOrder::shuffled(qint32 notFirst) {
    QList<qint32> pass(m_pass.size());
    std::iota(pass.begin(), pass.end(), 0);
    std::shuffle(pass.begin(), pass.end(), m_random);
    // Not the slide just shown again: it changes places with another one.
    if (pass.size() > 1 && pass[0] == notFirst) {
        // A random place from 1 on, so the swap moves notFirst off the front. A one-slide pass
        // cannot avoid it and is left as it is.
        std::uniform_int_distribution<qsizetype> other(1, pass.size() - 1);
        std::swap(pass[0], pass[other(m_random)]);
    }
    return pass;
}

qint32 ShowOrder::at(qsizetype index) const {
    return index < m_before.size() ? m_before[index] : m_pass[index - m_before.size()];
}

qint32 ShowOrder::current() const {
    return m_pass.isEmpty() ? 0 : at(m_position);
}

qint32 ShowOrder::place() const {
    return qint32(m_position < m_before.size() ? m_position : m_position - m_before.size());
}

void ShowOrder::stepOnce(bool forward) {
    const qsizetype known = m_before.size() + m_pass.size();
    if (!forward) {
        // Back from position 0 wraps to the last slide of the pass shown, known - 1, not into
        // older passes, which are not kept.
        m_position = m_position > 0 ? m_position - 1 : known - 1;
        return;
    }
    if (m_position + 1 < known) {
        ++m_position;
        return;
    }
    // The pass peek() shuffled is reused, so what it showed is what comes. At position 5 of two
    // passes of 3, the next pass becomes m_pass, the old m_pass becomes m_before, and position 3
    // is its first slide.
    if (m_next.isEmpty())
        m_next = shuffled(m_pass.last());
    m_before = std::exchange(m_pass, std::exchange(m_next, {}));
    m_position = m_before.size();
}

void ShowOrder::step(qint32 by) {
    if (m_pass.isEmpty())
        return;
    for (qint32 i = 0; i < qAbs(by); ++i)
        stepOnce(by > 0);
}

qint32 ShowOrder::peek(qint32 offset) {
    if (m_pass.isEmpty())
        return 0;
    const qsizetype known = m_before.size() + m_pass.size();
    qsizetype target = m_position + offset;
    // Negative targets wrap over the joined passes as stepping back does: with known 6, target -1
    // gives 5.
    if (target < 0)
        target = (target % known + known) % known;
    if (target < known)
        return at(target);
    if (m_next.isEmpty())
        m_next = shuffled(m_pass.last());
    // Past the joined passes, the next pass is read, wrapping within it.
    return m_next[(target - known) % m_next.size()];
}
