"""The exception a failed call of the library raises."""


class BoardError(RuntimeError):
    """A call of the library failed.

    `function` is the export that failed, `reason` the instance's last
    failure reason as the library gives it ("no lock", "connection lost",
    ...; "" when the library recorded none), `code` its number.
    """

    def __init__(self, function: str, reason: str, code: int = -1, instance: int | None = None):
        self.function = function
        self.reason = reason
        self.code = code
        self.instance = instance
        where = f" (instance {instance})" if instance is not None else ""
        super().__init__(f"{function} failed{where}: {reason or 'the library gave no reason'}")


class RefusedArgument(BoardError, ValueError):
    """An argument refused before anything reached the board, as the command
    line refuses it. `reason` is the library's word for it ("no such
    channel", "refused argument"); the message names the argument and what
    it may be ("channel 4: this board has channels 0 to 3")."""

    def __init__(self, function: str, reason: str, detail: str, instance: int | None = None):
        super().__init__(function, reason, instance=instance)
        self.detail = detail
        where = f" (instance {instance})" if instance is not None else ""
        self.args = (f"{function} failed{where}: {detail}",)

    def __str__(self):
        return self.args[0]
