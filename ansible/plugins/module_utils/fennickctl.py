# -*- coding: utf-8 -*-
# Copyright: Fennick developers
# Apache License 2.0 (see LICENSE in the source tree)

"""Runs fennickctl with --json on the site machine and turns what it says into task results.

Every module of the collection goes through here: nothing else starts fennickctl, so the
rules hold for all of them: the password travels on standard input only, a failure of
fennickctl fails the task with fennickctl's own message, and a device that did not take
its settings fails the task unless the play allows it.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# The version of fennickctl's JSON vocabulary these modules read. A later
# fennickctl may add keys (ignored here); one that renames or removes keys
# raises the version, and is refused with a clear message rather than misread.
SCHEMA_VERSION = 1

COMMON_ARGUMENT_SPEC = dict(
    fennickctl=dict(type="path", default="fennickctl"),
    interface=dict(type="str"),
    seconds=dict(type="float"),
)

# Device results that say the device may not hold what it was meant to.
BAD_RESULTS = ("failed", "not_confirmed")
# Device results after which the device may hold something new.
CHANGING_RESULTS = ("success", "not_confirmed")

SETTING_KEYS = ("mode", "ip", "mask", "gateway", "dns1", "dns2")


def argument_spec(**extra):
    spec = dict(COMMON_ARGUMENT_SPEC)
    spec.update(extra)
    return spec


class Fennickctl(object):
    """fennickctl on the site machine, as the module's parameters name it."""

    def __init__(self, module):
        self.module = module
        program = module.params["fennickctl"]
        if "/" not in program:
            # Fails the task with "Failed to find required executable" when absent.
            program = module.get_bin_path(program, required=True)
        self.program = program

    def common_options(self, discovery=True):
        """--interface and --seconds as the module's parameters give them."""
        options = []
        params = self.module.params
        if params.get("interface"):
            options += ["--interface", params["interface"]]
        if discovery and params.get("seconds") is not None:
            options += ["--seconds", "%g" % params["seconds"]]
        return options

    def run(self, command, options, password=None, json_output=True):
        """Runs `fennickctl COMMAND OPTIONS [--json]`.

        The password, when given, is written to fennickctl's standard input (it is given
        --password-stdin by the caller); it never appears in the command line. Returns
        (exit code, parsed document or None, standard output, standard error).
        """
        argv = [self.program, command] + list(options)
        if json_output:
            argv.append("--json")
        data = None
        if password is not None:
            data = password
        rc, out, err = self.module.run_command(
            argv,
            data=data,
            binary_data=False,
            environ_update={"LC_ALL": "C.UTF-8"},
            expand_user_and_vars=False,
        )
        document = None
        if json_output and out.strip():
            try:
                document = json.loads(out)
            except ValueError:
                self.fail(command, rc, err, "fennickctl %s printed output that is not JSON: %s" % (command, out[:500]))
            if not isinstance(document, dict):
                self.fail(command, rc, err, "fennickctl %s printed JSON that is not an object" % command)
            version = document.get("schema_version")
            if version != SCHEMA_VERSION:
                self.fail(
                    command,
                    rc,
                    err,
                    "fennickctl %s speaks JSON schema version %s; this collection reads version %d "
                    "(install the collection that came with this fennickctl)" % (command, version, SCHEMA_VERSION),
                )
        return rc, document, out, err

    def run_checked(self, command, options, password=None):
        """run(), failing the task when fennickctl ended without its result."""
        rc, document, out, err = self.run(command, options, password=password)
        if document is None or "error" in document:
            self.fail(command, rc, err, reason_of(document, err, rc))
        return rc, document, err

    def run_change(self, command, options, password=None):
        """run() for a command that changes devices: fails the task unless fennickctl
        reported each device's outcome (device failures are the caller's to judge)."""
        rc, document, out, err = self.run(command, options, password=password)
        if document is None or "error" in document or not isinstance(document.get("devices"), list):
            self.fail(command, rc, err, reason_of(document, err, rc))
        return rc, document, err

    def fail(self, command, rc, err, message, **extra):
        self.module.fail_json(
            msg="fennickctl %s: %s" % (command, message) if not message.startswith("fennickctl") else message,
            rc=rc,
            stderr=err,
            stderr_lines=err.splitlines(),
            **extra
        )


def reason_of(document, err, rc):
    """fennickctl's own words for a failure: its JSON error's reason, else standard error."""
    if isinstance(document, dict) and isinstance(document.get("error"), dict):
        reason = document["error"].get("reason")
        if reason:
            return str(reason)
    lines = [line.strip() for line in err.splitlines() if line.strip()]
    errors = [line for line in lines if not line.startswith("warning:")]
    if errors:
        return " ".join(errors)
    if lines:
        return " ".join(lines)
    return "exited with code %d and said nothing" % rc


def warnings_of(err):
    """The warnings fennickctl wrote on standard error, for the task's warnings."""
    return [line.strip()[len("warning:"):].strip() for line in err.splitlines() if line.strip().startswith("warning:")]


def settings_text(settings):
    """A device's settings as diff text, one key a line."""
    if not isinstance(settings, dict):
        return "(not known)\n"
    return "".join("%s: %s\n" % (key, settings.get(key) or "") for key in SETTING_KEYS)


def device_name(device):
    name = device.get("mac") or "?"
    if device.get("room"):
        name += " (room %s)" % device["room"]
    return name


def outcome_of(device):
    """What the task result lists for one device of a change."""
    return dict(
        mac=device.get("mac"),
        room=device.get("room"),
        model=device.get("model"),
        ip_before=device.get("ip_before"),
        ip_after=device.get("ip_after"),
        ip_confirmed=device.get("ip_confirmed"),
        result=device.get("result"),
        reason=device.get("reason"),
        changed=device.get("changed"),
        before=device.get("before"),
        after=device.get("after"),
    )


def would_change(device):
    """In a dry run: whether the device would be sent anything (unknown counts as yes)."""
    return device.get("changed") is not False and device.get("result") != "unchanged"


def did_change(device):
    return device.get("result") in CHANGING_RESULTS


def diffs_of(devices, check_mode):
    """One diff per device that changes (or would): its settings before and after."""
    diffs = []
    for device in devices:
        if not (would_change(device) if check_mode else did_change(device)):
            continue
        name = device_name(device)
        diffs.append(
            dict(
                before_header="%s before" % name,
                after_header="%s after" % name,
                before=settings_text(device.get("before")),
                after=settings_text(device.get("after")),
            )
        )
    return diffs


def finish_change(module, command, document, err, devices_key="devices", extra=None):
    """Ends a module that changed devices (or, in check mode, would): changed, diff,
    every device's outcome, and a failed task for devices that failed or were not
    confirmed unless allow_device_failures is set."""
    devices = document.get(devices_key) or []
    check_mode = module.check_mode
    if check_mode:
        changed = any(would_change(device) for device in devices)
    else:
        changed = any(did_change(device) for device in devices)
    result = dict(
        changed=changed,
        run=document.get("run"),
        devices=[outcome_of(device) for device in devices],
    )
    if extra:
        result.update(extra)
    if module._diff:
        result["diff"] = diffs_of(devices, check_mode)
    for warning in warnings_of(err):
        module.warn("fennickctl %s: %s" % (command, warning))
    bad = [device for device in devices if device.get("result") in BAD_RESULTS]
    if bad and not check_mode and not module.params.get("allow_device_failures"):
        listed = ", ".join(
            "%s: %s%s"
            % (device_name(device), device.get("result"), " (%s)" % device["reason"] if device.get("reason") else "")
            for device in bad
        )
        module.fail_json(
            msg="fennickctl %s: %d of %d devices did not take their settings: %s" % (command, len(bad), len(devices), listed),
            **result
        )
    module.exit_json(**result)
