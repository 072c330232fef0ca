// A station program's first steps through the generated declarations:
// connect, identity, line rate, a bathtub.
//   mcs -out:example.exe KXBertApi.cs Example.cs && mono example.exe 192.168.1.50 [clock folder]
using System;
using System.Text;
using KXBert;

static class Example
{
    const uint Instance = 0;

    static int Fail(string function)
    {
        var reason = new StringBuilder(128);
        KXBertApi.KXBert_LastFailure(Instance, reason, (uint)reason.Capacity);
        Console.Error.WriteLine(function + " failed: " + reason);
        return 1;
    }

    static int Main(string[] args)
    {
        string address = args[0];
        string clockFolder = args.Length > 1 ? args[1] : "./clk/";
        if (!KXBertApi.APIConfigureApplication(Instance, clockFolder, "", "", 0, 0))
            return Fail("APIConfigureApplication");
        if (KXBertApi.APIConnect(Instance, address) != 1) return Fail("APIConnect");
        try
        {
            Console.WriteLine("library:  " + KXBertApi.APIGetAPIRev());
            Console.WriteLine("board id: " + KXBertApi.APIReadBoardID(Instance));
            var serial = new ulong[1];
            var longFormat = new uint[1];
            if (KXBertApi.APIReadSerialNumber(Instance, serial, longFormat) == 0) return Fail("APIReadSerialNumber");
            Console.WriteLine("serial:   " + serial[0]);
            Console.WriteLine("firmware: " + KXBertApi.APIReadFirmwareRevision(Instance));

            // A 1B board (9101) plans its clock for the rate: PLL A is derived
            // from it, PLL B runs at 100 MHz from a 50 MHz reference.
            double[] finBert = { 50 }, foutBert = { 0 }, finDso = { 50 }, foutDso = { 100 };
            if (KXBertApi.APITDALineRateConfigurationBert1B(Instance, 10.0, 0, finBert, foutBert, finDso, foutDso) == 0)
                return Fail("APITDALineRateConfigurationBert1B");
            Console.WriteLine("PLL A:    " + foutBert[0] + " MHz");
            if (KXBertApi.APISetPRBSPattern(Instance, 0, 3, 0, 0, 0) == 0) return Fail("APISetPRBSPattern");
            if (KXBertApi.APIPRBSVerfication(Instance, 0) == 0) return Fail("APIPRBSVerfication");
            Console.WriteLine("SFP present: " + KXBertApi.APISFP_ModulePresent(Instance));

            var time = new double[129];
            var ber = new double[129];
            if (KXBertApi.APISetBERCounter(Instance, 100000000) == 0) return Fail("APISetBERCounter");
            if (KXBertApi.APIGetBathTub(Instance, 0, time, ber) == 0) return Fail("APIGetBathTub");
            for (int i = 0; i < 64; i += 8) Console.WriteLine("bathtub:  " + time[i] + " ps  " + ber[i].ToString("E2"));
            return 0;
        }
        finally
        {
            KXBertApi.APIDisconnect(Instance);
        }
    }
}
