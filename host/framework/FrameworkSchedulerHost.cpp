/*
 * Hands the scheduler's tick calls to the framework's view manager, skipping them when there is
 * none, and its reload request to the web integration.
 */
#include "host/framework/FrameworkSchedulerHost.h"

#include "host/framework/Framework.h"
#include "host/framework/ViewMgr.h"

void CZFrameworkSchedulerHost::CheckRenderChanges() {
    if (CZViewMgr* view = m_fw.GetViewMgr()) view->CheckRenderChanges();
}

void CZFrameworkSchedulerHost::FlushDeferredDeletions() {
    if (CZViewMgr* view = m_fw.GetViewMgr()) view->FlushDeferredDeletions();
}

void CZFrameworkSchedulerHost::RequestReload() {
    m_fw.WebIntegration().ReloadUniverse();
}
