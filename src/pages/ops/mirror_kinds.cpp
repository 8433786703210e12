/*
 * Holds the one ordered list of kind and label pairs, built at the first call and shared by
 * reference afterwards.
 */
#include "pages/ops/mirror_kinds.h"

const QList<std::pair<QString, QString>>& mirrorKinds() {
    static const QList<std::pair<QString, QString>> all{
        {QStringLiteral("github"), QStringLiteral("GitHub 加速")},
        {QStringLiteral("package"), QStringLiteral("包管理器")},
        {QStringLiteral("docker"), QStringLiteral("Docker Registry")},
        {QStringLiteral("llm"), QStringLiteral("LLM 中转")}};
    return all;
}
