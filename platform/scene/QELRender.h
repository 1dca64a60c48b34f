// The render visitor base: representations draw themselves into a QELRender.
//
// Virtual operations keep the platform's slot order below; subclasses override
// some of them. The base draws nothing and keeps no transform stack; only its
// in-place products touch its current matrix (W *= M as for QEL4x4Matrix; a
// 3x3 acts as the linear part, no translation).
#pragma once

#include "QEL3x3Matrix.h"
#include "QEL4x4Matrix.h"
#include "QELGraphicAttributeSet.h"
#include "QELPlatformExport.h"
#include "QELSupport.h"

class QEL3DFaceGP;
class QEL3DPlanarFaceGP;
class QEL3DCylinderGP;
class QEL3DCurvedPipeGP;

// Base behaviour: a planar face goes on to Draw3DFace, so a subclass that
// handles faces gets planar faces too; both PushMatrix forms return this render
// and change nothing, and PopMatrix changes nothing. While the foreground lock
// is non-zero, the base's foreground calls (which set the current attribute
// set's colour index and RGBA word) are ignored.
class QEL_PLATFORM_API QELRender
{
public:
    explicit QELRender(const QELSupport& support);
    QELRender(const QELRender&) = delete;
    QELRender& operator=(const QELRender&) = delete;

    virtual ~QELRender();
    virtual void Draw3DFace(QEL3DFaceGP& face);
    virtual void Draw3DPlanarFace(QEL3DPlanarFaceGP& face);
    virtual void Draw3DCylinder(QEL3DCylinderGP& cylinder, int mode);
    virtual void Draw3DCurvedPipe(QEL3DCurvedPipeGP& pipe);
    virtual QELRender* PushMatrix(QEL4x4Matrix& matrix);
    virtual QELRender* PushMatrix(QEL3x3Matrix& matrix);
    virtual void PopMatrix(QELRender* pushed);
    virtual void PushReference();
    virtual void PopReference();
    virtual void SetForeground(const int& color);
    virtual void SetForegroundRGBA(int rgba);
    virtual QELRender& operator*=(const QEL3x3Matrix& matrix);
    virtual QELRender& operator*=(const QEL4x4Matrix& matrix);
    virtual const QEL4x4Matrix& GetCurrentMatrix() const;

    const QELSupport& GetSupport() const { return _support; }
    const QELGraphicAttributeSet& GetCurrentAttributeSet() const { return _currentAttributes; }
    void SetCurrentAttributeSet(const QELGraphicAttributeSet& set) { _currentAttributes = set; }
    int GetForegroundLock() const { return _foregroundLock; }
    void SetForegroundLock(int lock) { _foregroundLock = lock; }

private:
    QELSupport _support;
    QELGraphicAttributeSet _currentAttributes;
    int _foregroundLock = 0;
    QEL4x4Matrix _currentMatrix;
};
