/*
 * Opens the shared archive transaction at most once, and commits only when that opening succeeded.
 */
#include "collection/CycleRecorder.h"

bool CycleRecorder::open(Progress& progress)
{
    // A failed open is not retried, so every later unit gets the same false result.
    if (!m_tried) {
        m_tried = true;
        m_opened = m_recorder.open(progress);
    }
    return m_opened;
}

bool CycleRecorder::commitCycle()
{
    if (!m_opened) {
        return false;
    }
    m_recorder.commit();
    return m_recorder.finish();
}
