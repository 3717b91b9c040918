/* qpax_module.h - registration and class objects of libqpax.so, for containers that create
 * the control by its ProgID.
 *
 * Registration writes the class entries into the Kestrelwork "Classes" registry file
 * ($XDG_CONFIG_HOME/Kestrelwork/Classes/registry, sections named as the keys they stand for):
 *
 *   [QPAX.QPAXCtrl.1]                                  Name, CLSID
 *   [CLSID\{7AE05A79-2C9C-4EEF-8FE8-315D2D069CCE}]     Name, ProgID, InprocServer32 (this
 *       library's path), ThreadingModel, ToolboxBitmap32, MiscStatus, TypeLib, Version,
 *       TypeLibPath
 *   [CLSID\{F3F117C0-8187-4468-8F36-06C3B28F91FC}]     the property page: Name, InprocServer32,
 *       ThreadingModel
 *
 * and places the typelib in the user's folder, $XDG_DATA_HOME/Kestrelwork/girepository-1.0/
 * QPAX-1.8.typelib (the typelib of id {E579F913-B5AB-4BB2-829A-0CEF20D5F51E}, version 1.8).
 *
 * A container looks the ProgID up, opens the library of InprocServer32, asks
 * DllGetClassObject() for the class and creates the object with g_object_new(). Results are
 * HRESULT values: 0 success, 1 "no", negative (high bit set) failures.
 */
#ifndef QPAX_MODULE_H
#define QPAX_MODULE_H

#include <glib-object.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QPAX_HRESULT;

#define QPAX_S_OK                   ((QPAX_HRESULT)0)
#define QPAX_S_FALSE                ((QPAX_HRESULT)1)
#define QPAX_E_POINTER              ((QPAX_HRESULT)0x80004003) /* no place for the answer */
#define QPAX_CLASS_E_NOTAVAILABLE   ((QPAX_HRESULT)0x80040111) /* not a class of this library */
#define QPAX_SELFREG_E_TYPELIB      ((QPAX_HRESULT)0x80040200) /* the typelib could not be (un)registered */
#define QPAX_SELFREG_E_CLASS        ((QPAX_HRESULT)0x80040201) /* the classes could not be (un)registered */

/* Places the typelib (from beside this library) in the user's folder, then writes the class
 * entries of the control and of its property page. Stops at the first failing step: the
 * typelib's failure leaves the classes untouched. */
QPAX_HRESULT DllRegisterServer(void);

/* Removes the placed typelib (QPAX_SELFREG_E_TYPELIB when none was placed or it cannot be
 * removed), then every class entry of the two classes. */
QPAX_HRESULT DllUnregisterServer(void);

/* The class object of a class id: the GType that g_object_new() creates instances of (the
 * control or its property page). */
QPAX_HRESULT DllGetClassObject(const char *classId, GType *classObject);

/* QPAX_S_OK when no control and no property page of this library lives, else QPAX_S_FALSE. */
QPAX_HRESULT DllCanUnloadNow(void);

#ifdef __cplusplus
}
#endif

#endif /* QPAX_MODULE_H */
