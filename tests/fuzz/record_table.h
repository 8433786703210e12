#pragma once
// Every record with a fromJson factory, in a fixed order: the first byte of a records fuzz
// input picks the record by its place here (modulo the count), and the seed generator writes
// that byte in front of each sample object. Append new records at the end, so that the
// committed seeds keep pointing at the same record.
#include "models/alert_records.h"
#include "models/firewall_records.h"
#include "models/inspection_records.h"
#include "models/integration_records.h"
#include "models/ops_records.h"
#include "models/server_tool_records.h"
#include "models/workspace_records.h"

// clang-format off
#define CORVANE_FUZZ_RECORDS(X)                                                                \
    X(Workspace) X(Server) X(MetricPoint) X(RecentActivity) X(DashboardStats)                   \
    X(ServerComparison)                                                                        \
    X(AlertRule) X(AlertEvent) X(MonitorTask) X(ProbeResult)                                   \
    X(InspectionReport) X(DiagnosisRun) X(WeeklyReport)                                        \
    X(FirewallStatus) X(FirewallRule) X(FirewallChain) X(ThreatSummary) X(ThreatDayPoint)      \
    X(ThreatCountry) X(ThreatAttacker) X(ThreatEvent) X(BlockedInfo) X(ThreatHost)             \
    X(ThreatLogFile) X(ThreatPath) X(ThreatCategory) X(BlockedRule) X(ThreatResult)            \
    X(TrafficSummary) X(TrafficAddress) X(TrafficInterface) X(TrafficConnection)               \
    X(TrafficSeriesPoint) X(TrafficPort) X(TrafficPeer) X(TrafficRoute) X(TrafficResult)       \
    X(CronJob) X(CronExecution) X(CronPreview) X(AppStoreEntry) X(MirrorSource) X(StatusPage)  \
    X(NotificationChannel)                                                                     \
    X(ProcessInfo) X(ContainerPort) X(ContainerInfo) X(ServiceUnit) X(ServiceStatusResult)     \
    X(ServiceActionResult) X(LogEntry) X(FileEntry) X(FilePreview)                             \
    X(VirtualBinding) X(VirtualPlatformSummary) X(VirtualNode) X(VirtualGuest)                 \
    X(VirtualInventory) X(VirtualPowerResult) X(VirtualActionRecord) X(PanelBinding)           \
    X(PanelSystemStats) X(PanelSite) X(PanelCert) X(PanelOverview) X(PanelTestResult)          \
    X(ShellAIConfig) X(ShellAIResult) X(ShellAIExecResult) X(AgentInfo) X(AgentChatStep)       \
    X(AgentChatTask) X(Workflow) X(WorkflowRunStep) X(WorkflowRun)
// clang-format on

namespace fuzz {

// The names, in table order (the seed generator looks records up by name).
inline constexpr const char* kRecordNames[] = {
#define CORVANE_FUZZ_NAME(T) #T,
    CORVANE_FUZZ_RECORDS(CORVANE_FUZZ_NAME)
#undef CORVANE_FUZZ_NAME
};
inline constexpr int kRecordCount = int(sizeof(kRecordNames) / sizeof(kRecordNames[0]));

}  // namespace fuzz
