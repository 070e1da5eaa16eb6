#pragma once
// The order of a show in random order: passes that each show every slide of the list once, in a
// shuffled order. The first pass starts with the slide the user named; each pass after it is a
// new shuffle that does not start with the slide just shown. Stepping back walks through what
// was shown, into the pass before too.
#include <random>

#include <QList>

class ShowOrder {
public:
    // Seeded from the system's random source: two shows differ.
    ShowOrder();
    explicit ShowOrder(quint64 seed);

    // A first pass over `count` slides (numbers 0 to count - 1) that starts with `first`.
    void begin(qsizetype count, qint32 first);
    void clear();
    bool isEmpty() const { return m_pass.isEmpty(); }
    qsizetype count() const { return m_pass.size(); }

    // The slide shown now, and its place in its pass (0 for the first).
    qint32 current() const;
    qint32 place() const;
    // Moves one step on (+1) or back (-1) per unit of `by`. On past the end of a pass starts
    // the next; back before the first slide of the oldest pass kept goes to the last slide of
    // the pass being shown, as the list's own order wraps.
    void step(qint32 by);
    // The slide `offset` steps from the current one, without moving: the next pass is shuffled
    // here when it is asked for, and is then the one the show goes on with.
    qint32 peek(qint32 offset);

private:
    QList<qint32> shuffled(qint32 notFirst);
    void stepOnce(bool forward);
    qint32 at(qsizetype index) const;

    std::mt19937_64 m_random;
    // The pass before the one being shown, that one, and the next once it was asked for. The
    // position runs over `m_before` and `m_pass` as one sequence.
    QList<qint32> m_before, m_pass, m_next;
    qsizetype m_position = 0;
};
