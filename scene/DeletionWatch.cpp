#include "scene/DeletionWatch.h"

thread_local CZDeletionWatch* CZDeletionWatch::s_current = nullptr;

CZDeletionWatch::CZDeletionWatch() : m_outer(s_current) {
    s_current = this;
}

CZDeletionWatch::~CZDeletionWatch() {
    // Watches end in the reverse order of their start (they live on the stack).
    s_current = m_outer;
}
